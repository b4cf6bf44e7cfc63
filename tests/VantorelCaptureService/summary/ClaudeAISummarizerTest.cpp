// The summariser against real HTTP servers on 127.0.0.1: cpp-httplib for
// what a server parses and answers, a bare socket for the exact bytes on the
// wire and for peers that never answer.

#include "VantorelCaptureService/summary/ClaudeAISummarizer.h"

#include "tests/support/LoopbackHttp.h"
#include "tests/support/ScopedEnvironment.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using vantorel::ClaudeAISummarizer;
using vantorel::SummaryBadServerResponse;
using vantorel::SummaryParseError;
using vantorel::SummaryRequestError;
using vantorel::SummaryResponseTooLarge;
using vantorel::SummaryTransportError;
using vantorel::test::HttpAnswer;
using vantorel::test::RawListener;
using vantorel::test::RecordedRequest;
using vantorel::test::RecordingHttpServer;
using vantorel::test::ScopedEnvironment;
using vantorel::test::selfSignedIdentity;
using vantorel::test::splitRequest;
using vantorel::test::waitUntilRunning;

namespace {

const std::string promptPrefix =
    "Summarize the following screen OCR text in 1-2 sentences in the same language as the text:\n\n";
const std::string secretKey = "sk-ant-SECRET-0123456789";

HttpAnswer summaryAnswer(const std::string& text) {
    return {200, nlohmann::json{{"content", {{{"type", "text"}, {"text", text}}}}}.dump()};
}

std::string headerValue(const httplib::Headers& headers, const std::string& name) {
    const auto found = headers.find(name);
    return found == headers.end() ? "<absent>" : found->second;
}

// The Messages endpoint as the tests play it: "ok" unless told otherwise.
class MessagesServer : public RecordingHttpServer {
public:
    MessagesServer() : RecordingHttpServer(summaryAnswer("ok")) {}
};

struct Result {
    std::string summary;
    std::exception_ptr failure; // what the call threw, if it did
};

Result attempt(ClaudeAISummarizer& summarizer, const std::string& text) {
    try {
        return {summarizer.summarize(text), nullptr};
    } catch (...) {
        return {{}, std::current_exception()};
    }
}

std::exception_ptr failureOf(ClaudeAISummarizer& summarizer, const std::string& text) {
    return attempt(summarizer, text).failure;
}

template <class Error> std::optional<Error> errorAs(const std::exception_ptr& failure) {
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const Error& error) {
        return error;
    } catch (...) {
    }
    return std::nullopt;
}

std::string whatOf(const std::exception_ptr& failure) {
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

std::string manyLines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "line " + std::to_string(i) + "\t\u65e5\u672c\u8a9e \"quoted\" \\ trailing  \r\n";
    return text;
}

} // namespace

TEST(ClaudeAISummarizerTest, DefaultsToTheVendorsHttpsEndpoint) {
    EXPECT_EQ(ClaudeAISummarizer("key").endpoint(), "https://api.anthropic.com/v1/messages");
    EXPECT_EQ(ClaudeAISummarizer("key", "http://127.0.0.1:1/").endpoint(), "http://127.0.0.1:1/v1/messages");
}

TEST(ClaudeAISummarizerTest, WireCarriesExactlyTheThreeHeadersInOrderAndTheWholeText) {
    RawListener listener;
    const std::string answer = R"({"content":[{"text":"fine"}]})";
    listener.answerOnce("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                        std::to_string(answer.size()) + "\r\nConnection: close\r\n\r\n" + answer);
    // Over a megabyte: where libcurl would otherwise announce Expect: 100-continue.
    const std::string text = manyLines(30000);
    ClaudeAISummarizer summarizer(secretKey, listener.base(), 10s);
    EXPECT_EQ(summarizer.summarize(text), "fine");

    const auto request = splitRequest(listener.request());
    EXPECT_EQ(request.requestLine, "POST /v1/messages HTTP/1.1");
    const std::vector<std::string> expected = {
        "Host: 127.0.0.1:" + std::to_string(listener.port()),
        "Content-Type: application/json",
        "x-api-key: " + secretKey,
        "anthropic-version: 2023-06-01",
        "Content-Length: " + std::to_string(request.body.size()),
    };
    EXPECT_EQ(request.headers, expected);

    const auto json = nlohmann::json::parse(request.body);
    EXPECT_EQ(json["messages"][0]["content"].get<std::string>(), promptPrefix + text);
    EXPECT_EQ(request.body, json.dump()) << "the body is compact JSON";
}

TEST(ClaudeAISummarizerTest, ServerReceivesThePostWithHeaderValuesAndBody) {
    MessagesServer server;
    const std::string text = manyLines(3000) + "  no trailing line feed";
    ClaudeAISummarizer summarizer(secretKey, server.base(), 10s);
    summarizer.summarize(text);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests.front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/messages");
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"Content-Type", "application/json"}, {"x-api-key", secretKey}, {"anthropic-version", "2023-06-01"}};
    for (const auto& [name, value] : headers) {
        EXPECT_EQ(request.headers.count(name), 1u) << name;
        EXPECT_EQ(headerValue(request.headers, name), value) << name;
    }
    EXPECT_EQ(request.headers.count("Expect"), 0u);

    const auto body = nlohmann::json::parse(request.body);
    ASSERT_TRUE(body.is_object());
    EXPECT_EQ(body.size(), 3u);
    EXPECT_EQ(body["model"], "claude-haiku-4-5-20251001");
    EXPECT_TRUE(body["max_tokens"].is_number_integer());
    EXPECT_EQ(body["max_tokens"], 256);
    ASSERT_TRUE(body["messages"].is_array());
    ASSERT_EQ(body["messages"].size(), 1u);
    const auto& message = body["messages"][0];
    EXPECT_EQ(message.size(), 2u);
    EXPECT_EQ(message["role"], "user");
    EXPECT_EQ(message["content"].get<std::string>(), promptPrefix + text);
}

TEST(ClaudeAISummarizerTest, BlankKeysAreSentAsAnEmptyHeader) {
    for (const std::string key : {"", "   "}) {
        SCOPED_TRACE("key '" + key + "'");
        RawListener listener;
        listener.answerOnce("HTTP/1.1 401 Unauthorized\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
        ClaudeAISummarizer summarizer(key, listener.base(), 10s);
        const auto error = errorAs<SummaryBadServerResponse>(failureOf(summarizer, "text"));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->statusCode(), 401);
        const auto headers = splitRequest(listener.request()).headers;
        EXPECT_EQ(std::count(headers.begin(), headers.end(), "x-api-key:"), 1);
    }
}

TEST(ClaudeAISummarizerTest, KeysThatWouldSplitTheHeaderAreRefusedUnsent) {
    MessagesServer server;
    for (const std::string& key : std::vector<std::string>{secretKey + "\r\nX-Injected: 1", secretKey + "\n",
                                                           std::string("ab\0cd", 5)}) {
        ClaudeAISummarizer summarizer(key, server.base(), 10s);
        const auto failure = failureOf(summarizer, "text");
        const auto error = errorAs<SummaryRequestError>(failure);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), SummaryRequestError::Code::invalidKey);
        EXPECT_EQ(whatOf(failure).find(secretKey), std::string::npos);
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST(ClaudeAISummarizerTest, InvalidUtf8InTheTextIsSentAsReplacementCharacters) {
    MessagesServer server;
    ClaudeAISummarizer summarizer(secretKey, server.base(), 10s);
    EXPECT_EQ(summarizer.summarize("ab\xff"
                                   "cd\xe6\x97"),
              "ok");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(requests.front().body)["messages"][0]["content"].get<std::string>(),
              promptPrefix + "ab\uFFFD"
                             "cd\uFFFD");
}

TEST(ClaudeAISummarizerTest, AnswersBecomeTheSummaryOrTheMatchingError) {
    enum class Outcome { summary, badStatus, parseError };
    struct Case {
        const char* name;
        HttpAnswer answer;
        Outcome outcome;
        std::string summary = {};
    };
    const std::vector<Case> cases = {
        {"text with surrounding white space", summaryAnswer("  Two sentences.\nMore. \n"), Outcome::summary,
         "  Two sentences.\nMore. \n"},
        {"other members ignored",
         {200,
          R"({"id":"m","content":[{"type":"text","text":"\u65e5\u672c","x":1},{"text":"no"}],"usage":{}})"},
         Outcome::summary,
         "\u65e5\u672c"},
        {"only the second element has text",
         {200, R"({"content":[{"type":"x"},{"text":"second"}]})"},
         Outcome::summary},
        {"empty content", {200, R"({"content":[]})"}, Outcome::summary},
        {"non-object after a valid element", {200, R"({"content":[{"text":"first"},5]})"}, Outcome::summary},
        {"text is not a string", {200, R"({"content":[{"text":42}]})"}, Outcome::summary},
        {"content is not an array", {200, R"({"content":{"text":"x"}})"}, Outcome::summary},
        {"no content", {200, R"({"type":"message"})"}, Outcome::summary},
        {"top level is an array", {200, R"([{"content":[{"text":"x"}]}])"}, Outcome::summary},
        {"top level is a string", {200, R"("text")"}, Outcome::summary},
        {"201 with a good body", {201, summaryAnswer("no").body}, Outcome::badStatus},
        {"204", {204, ""}, Outcome::badStatus},
        {"redirect is not followed", {307, ""}, Outcome::badStatus},
        {"500", {500, R"({"type":"error"})"}, Outcome::badStatus},
        {"200 with HTML", {200, "<html><body>Gateway</body></html>", "text/html"}, Outcome::parseError},
        {"200 with an empty body", {200, ""}, Outcome::parseError},
        {"a number beyond a double",
         {200, R"({"content":[{"text":"x"}],"n":1e+999999})"},
         Outcome::parseError},
    };
    MessagesServer server;
    const std::string text = "PROMPT-MARKER on screen";
    ClaudeAISummarizer summarizer(secretKey, server.base(), 10s);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.answer(c.answer);
        const auto [summary, failure] = attempt(summarizer, text);
        switch (c.outcome) {
        case Outcome::summary:
            ASSERT_FALSE(failure) << whatOf(failure);
            EXPECT_EQ(summary, c.summary);
            break;
        case Outcome::badStatus: {
            const auto error = errorAs<SummaryBadServerResponse>(failure);
            ASSERT_TRUE(error) << whatOf(failure);
            EXPECT_EQ(error->statusCode(), c.answer.status);
            EXPECT_NE(whatOf(failure).find(std::to_string(c.answer.status)), std::string::npos);
            break;
        }
        case Outcome::parseError:
            EXPECT_TRUE(errorAs<SummaryParseError>(failure)) << whatOf(failure);
            break;
        }
        EXPECT_EQ(whatOf(failure).find(secretKey), std::string::npos);
        EXPECT_EQ(whatOf(failure).find("PROMPT-MARKER"), std::string::npos);
    }
}

TEST(ClaudeAISummarizerTest, EndlessBodiesAreCutOff) {
    MessagesServer server;
    ClaudeAISummarizer summarizer(secretKey, server.base(), 10s);

    server.answer(HttpAnswer{200, "", "application/json", true});
    EXPECT_TRUE(errorAs<SummaryResponseTooLarge>(failureOf(summarizer, "text")));

    // A refused request's body is not read at all, however long it is.
    server.answer(HttpAnswer{503, "", "application/json", true});
    const auto error = errorAs<SummaryBadServerResponse>(failureOf(summarizer, "text"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->statusCode(), 503);
}

TEST(ClaudeAISummarizerTest, AnswersUpToTheSizeLimitAreRead) {
    MessagesServer server;
    ClaudeAISummarizer summarizer(secretKey, server.base(), 10s);
    const std::string head = R"({"content":[{"text":"ok"}],"padding":")";
    const std::string tail = R"("})";
    for (const auto size :
         {ClaudeAISummarizer::maximumResponseSize, ClaudeAISummarizer::maximumResponseSize + 1}) {
        SCOPED_TRACE(testing::Message() << size << " bytes");
        server.answer(HttpAnswer{200, head + std::string(size - head.size() - tail.size(), ' ') + tail});
        const auto [summary, failure] = attempt(summarizer, "text");
        if (size <= ClaudeAISummarizer::maximumResponseSize) {
            EXPECT_FALSE(failure) << whatOf(failure);
            EXPECT_EQ(summary, "ok");
        } else {
            EXPECT_TRUE(errorAs<SummaryResponseTooLarge>(failure)) << whatOf(failure);
        }
    }
}

TEST(ClaudeAISummarizerTest, TransportFailuresAreTransportErrors) {
    // libcurl reads a timeout of 0 as no limit at all; here it is the
    // shortest limit, so that a capture tick never hangs on a silent server.
    for (const auto timeout : {300ms, 0ms}) {
        SCOPED_TRACE(testing::Message() << "timeout " << timeout.count() << " ms");
        std::optional<RawListener> silent(std::in_place); // accepts connections in the kernel, never answers
        ClaudeAISummarizer summarizer(secretKey, silent->base(), timeout);
        const auto started = std::chrono::steady_clock::now();
        auto call = std::async(std::launch::async, [&] { return failureOf(summarizer, "PROMPT-MARKER"); });
        if (call.wait_for(10s) != std::future_status::ready) {
            silent.reset(); // resets the waiting connection, which ends the call
            call.wait();
            FAIL() << "the request did not time out";
        }
        const auto failure = call.get();
        const auto error = errorAs<SummaryTransportError>(failure);
        ASSERT_TRUE(error) << whatOf(failure);
        EXPECT_TRUE(error->timedOut());
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
        EXPECT_EQ(whatOf(failure).find(secretKey), std::string::npos);
        EXPECT_EQ(whatOf(failure).find("PROMPT-MARKER"), std::string::npos);
    }
    {
        std::string closedBase;
        {
            RawListener closed(false);
            closedBase = closed.base();
        }
        ClaudeAISummarizer summarizer(secretKey, closedBase, 5s);
        const auto failure = failureOf(summarizer, "text");
        const auto error = errorAs<SummaryTransportError>(failure);
        ASSERT_TRUE(error) << whatOf(failure);
        EXPECT_FALSE(error->timedOut());
        EXPECT_EQ(whatOf(failure).find(secretKey), std::string::npos);
    }
}

TEST(ClaudeAISummarizerTest, PlainHttpIgnoresProxiesFromTheEnvironment) {
    RawListener proxy; // would swallow the request, and the key with it, without answering
    const ScopedEnvironment httpProxy("http_proxy", proxy.base());
    const ScopedEnvironment allProxy("ALL_PROXY", proxy.base());
    MessagesServer server;
    ClaudeAISummarizer summarizer(secretKey, server.base(), 2s);
    const auto [summary, failure] = attempt(summarizer, "text");
    EXPECT_FALSE(failure) << whatOf(failure);
    EXPECT_EQ(summary, "ok");
}

TEST(ClaudeAISummarizerTest, AnAnswerThatIsNotHttpIsABadServerResponse) {
    RawListener listener;
    listener.answerOnce("SSH-2.0-OpenSSH_9.2\r\n\r\n");
    ClaudeAISummarizer summarizer(secretKey, listener.base(), 5s);
    const auto failure = failureOf(summarizer, "text");
    EXPECT_TRUE(errorAs<SummaryBadServerResponse>(failure)) << whatOf(failure);
}

TEST(ClaudeAISummarizerTest, PlainHttpGoesOnlyToLoopbackAddresses) {
    enum class Expect { refusedInsecure, refusedInvalid, attempted };
    struct Case {
        std::string base;
        Expect expect;
    };
    // Nothing listens on the loopback ports below: an attempted request fails
    // in transport, which shows it passed the check.
    std::string freePort;
    {
        RawListener closed(false);
        freePort = std::to_string(closed.port());
    }
    const std::vector<Case> cases = {
        {"http://example.invalid", Expect::refusedInsecure},
        {"http://127.0.0.1.example.invalid", Expect::refusedInsecure},
        {"http://localhost.example.invalid", Expect::refusedInsecure},
        {"http://0.0.0.0:" + freePort, Expect::refusedInsecure},
        {"http://[::]:" + freePort, Expect::refusedInsecure},
        {"ftp://127.0.0.1:" + freePort, Expect::refusedInvalid},
        {"file:///etc", Expect::refusedInvalid},
        {"not a url", Expect::refusedInvalid},
        {"http://127.0.0.1:" + freePort, Expect::attempted},
        {"http://127.1.2.3:" + freePort, Expect::attempted},
        {"http://LOCALHOST:" + freePort, Expect::attempted},
        {"http://[::1]:" + freePort, Expect::attempted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        ClaudeAISummarizer summarizer(secretKey, c.base, 2s);
        const auto failure = failureOf(summarizer, "text");
        const auto refusal = errorAs<SummaryRequestError>(failure);
        switch (c.expect) {
        case Expect::refusedInsecure:
        case Expect::refusedInvalid:
            ASSERT_TRUE(refusal) << whatOf(failure);
            EXPECT_EQ(refusal->code(), c.expect == Expect::refusedInsecure
                                           ? SummaryRequestError::Code::insecureEndpoint
                                           : SummaryRequestError::Code::invalidEndpoint);
            break;
        case Expect::attempted:
            EXPECT_TRUE(errorAs<SummaryTransportError>(failure)) << whatOf(failure);
            break;
        }
        EXPECT_EQ(whatOf(failure).find(secretKey), std::string::npos);
    }
}

TEST(ClaudeAISummarizerTest, UntrustedCertificatesAreRefusedBeforeTheKeyIsSent) {
    const auto identity = selfSignedIdentity("127.0.0.1");
    httplib::SSLServer server(identity.certificate.get(), identity.key.get());
    ASSERT_TRUE(server.is_valid());
    std::atomic<int> requests = 0;
    server.Post(".*", [&](const httplib::Request&, httplib::Response& response) {
        ++requests;
        response.set_content(summaryAnswer("leaked").body, "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });

    ClaudeAISummarizer summarizer(secretKey, "https://127.0.0.1:" + std::to_string(port), 5s);
    const auto failure = failureOf(summarizer, "text");
    EXPECT_TRUE(errorAs<SummaryTransportError>(failure)) << whatOf(failure);
    EXPECT_EQ(requests, 0);

    waitUntilRunning(server);
    server.stop();
    thread.join();
}

TEST(ClaudeAISummarizerTest, ConcurrentCallsEachGetTheirOwnAnswer) {
    MessagesServer server;
    server.answer([](const RecordedRequest& request) -> HttpAnswer {
        const auto prompt = nlohmann::json::parse(request.body)["messages"][0]["content"].get<std::string>();
        return summaryAnswer("re: " + prompt.substr(promptPrefix.size()));
    });
    ClaudeAISummarizer summarizer(secretKey, server.base(), 10s);
    constexpr int callers = 4; // within the test server's listen backlog
    std::vector<std::string> answers(callers);
    std::vector<std::thread> threads;
    for (int i = 0; i < callers; ++i)
        threads.emplace_back([&, i] {
            const auto [summary, failure] = attempt(summarizer, "display " + std::to_string(i));
            answers[i] = failure ? whatOf(failure) : summary;
        });
    for (auto& thread : threads)
        thread.join();
    for (int i = 0; i < callers; ++i)
        EXPECT_EQ(answers[i], "re: display " + std::to_string(i));
    EXPECT_EQ(server.requests().size(), static_cast<size_t>(callers));
}
