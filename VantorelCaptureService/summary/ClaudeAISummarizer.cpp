#include "VantorelCaptureService/summary/ClaudeAISummarizer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <new>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

namespace vantorel {

namespace {

constexpr const char* messagesPath = "/v1/messages";
constexpr const char* model = "claude-haiku-4-5-20251001";
constexpr int maxTokens = 256;
constexpr const char* promptPrefix =
    "Summarize the following screen OCR text in 1-2 sentences in the same language as the text:\n\n";

struct CurlDeleter {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
    void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
    void operator()(char* text) const noexcept { curl_free(text); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using CurlUrl = std::unique_ptr<CURLU, CurlDeleter>;
using CurlHeaders = std::unique_ptr<curl_slist, CurlDeleter>;
using CurlText = std::unique_ptr<char, CurlDeleter>;

// libcurl's global set-up is not thread-safe; the first summary of the
// process does it, whichever thread that is.
void initialiseCurlOnce() {
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (result != CURLE_OK)
        throw SummaryTransportError(result, false,
                                    std::string("AI summary request failed: ") + curl_easy_strerror(result));
}

std::string withoutTrailingSlashes(std::string base) {
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base;
}

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool isLoopbackHost(const std::string& host) {
    if (lowercased(host) == "localhost") // libcurl resolves it to loopback itself, never by DNS
        return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        in6_addr v6{};
        const std::string inner = host.substr(1, host.size() - 2);
        return inet_pton(AF_INET6, inner.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
    }
    return false;
}

std::string urlPart(CURLU* url, CURLUPart part) {
    char* raw = nullptr;
    if (curl_url_get(url, part, &raw, 0) != CURLUE_OK)
        return {};
    const CurlText text(raw);
    return text.get();
}

struct CheckedEndpoint {
    CurlUrl url;
    bool plainHttp = false;
};

// Parses the endpoint once; the same parsed URL is handed to the transfer so
// that what was checked is what gets connected to. The key travels in the
// clear over http, which is only acceptable when it never leaves the machine.
CheckedEndpoint checkedEndpoint(const std::string& endpoint) {
    CurlUrl url(curl_url());
    if (!url)
        throw std::bad_alloc();
    if (curl_url_set(url.get(), CURLUPART_URL, endpoint.c_str(), 0) != CURLUE_OK)
        throw SummaryRequestError(SummaryRequestError::Code::invalidEndpoint,
                                  "AI summary request refused: the endpoint is not a valid URL");
    const std::string scheme = lowercased(urlPart(url.get(), CURLUPART_SCHEME));
    if (scheme == "https")
        return {std::move(url), false};
    if (scheme != "http")
        throw SummaryRequestError(SummaryRequestError::Code::invalidEndpoint,
                                  "AI summary request refused: the endpoint is neither https nor http");
    const std::string host = urlPart(url.get(), CURLUPART_HOST);
    if (!isLoopbackHost(host))
        throw SummaryRequestError(SummaryRequestError::Code::insecureEndpoint,
                                  "AI summary request refused: the key is only sent over plain http to a "
                                  "loopback address, and the endpoint's host is " +
                                      host);
    return {std::move(url), true};
}

void append(CurlHeaders& headers, const std::string& line) {
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown == nullptr)
        throw std::bad_alloc();
    static_cast<void>(headers.release());
    headers.reset(grown);
}

// Exactly the three headers, in this order. libcurl adds Accept and, for
// large bodies, Expect on its own; the empty entries suppress them.
CurlHeaders requestHeaders(const std::string& apiKey) {
    if (apiKey.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        throw SummaryRequestError(SummaryRequestError::Code::invalidKey,
                                  "AI summary request refused: the API key contains a line break or NUL "
                                  "character and cannot be sent in a header");
    CurlHeaders headers;
    append(headers, "Content-Type: application/json");
    // libcurl drops a "name:" entry with no value; "name;" sends it empty.
    append(headers, apiKey.find_first_not_of(" \t") == std::string::npos ? std::string("x-api-key;")
                                                                         : "x-api-key: " + apiKey);
    append(headers, "anthropic-version: 2023-06-01");
    append(headers, "Accept:");
    append(headers, "Expect:");
    return headers;
}

// The text can carry bytes that are not UTF-8 (a JSON string cannot hold
// them); they go out as U+FFFD rather than failing the whole summary.
std::string requestBody(const std::string& ocrText) {
    nlohmann::json message = nlohmann::json::object();
    message["role"] = "user";
    message["content"] = promptPrefix + ocrText;
    nlohmann::json body = nlohmann::json::object();
    body["model"] = model;
    body["max_tokens"] = maxTokens;
    body["messages"] = nlohmann::json::array({std::move(message)});
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

struct Transfer {
    CURL* handle = nullptr;
    std::string body;
    long rejectedStatus = 0;
    bool tooLarge = false;
};

long responseCode(CURL* handle) {
    long code = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

// At the end of a final header block, a status other than 200 ends the
// transfer before any of its body is read. Interim 1xx blocks pass.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    if (line == "\r\n" || line == "\n") {
        const long code = responseCode(transfer.handle);
        // Interim 1xx answers end their headers too; only a final answer
        // other than 200 stops the transfer here.
        if (code > 200) {
            transfer.rejectedStatus = code;
            return 0;
        }
    }
    return size * count;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    // A reply without a status line (HTTP/0.9) never reaches the header
    // check and arrives here with code 0.
    const long code = responseCode(transfer.handle);
    if (code != 200) {
        transfer.rejectedStatus = code;
        return 0;
    }
    if (transfer.body.size() + length > ClaudeAISummarizer::maximumResponseSize) {
        transfer.tooLarge = true;
        return 0;
    }
    transfer.body.append(data, length);
    return length;
}

void setOptions(CURL* handle, CURLU* url, bool plainHttp, curl_slist* headers, const std::string& body,
                std::chrono::milliseconds timeout, Transfer& transfer, char* errorBuffer) {
    curl_easy_setopt(handle, CURLOPT_CURLU, url);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (plainHttp) // a proxy from the environment would carry the key off the machine in the clear
        curl_easy_setopt(handle, CURLOPT_PROXY, "");
    curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // libcurl reads 0 as "no limit": never let a tiny timeout become none.
    const long milliseconds = std::max<long>(1, static_cast<long>(timeout.count()));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, milliseconds);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, milliseconds);
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
}

// The first content element's "text", or "" wherever the path breaks.
std::string summaryText(const nlohmann::json& response) {
    if (!response.is_object())
        return {};
    const auto content = response.find("content");
    if (content == response.end() || !content->is_array() || content->empty())
        return {};
    if (!std::all_of(content->begin(), content->end(), [](const auto& e) { return e.is_object(); }))
        return {};
    const auto& first = content->front();
    const auto text = first.find("text");
    if (text == first.end() || !text->is_string())
        return {};
    return text->get<std::string>();
}

} // namespace

std::string summaryFromResponseBody(std::string_view body) {
    nlohmann::json response;
    try {
        response = nlohmann::json::parse(body);
    } catch (const nlohmann::json::parse_error& error) {
        throw SummaryParseError("AI summary response is not JSON: parse error at byte " +
                                std::to_string(error.byte));
    } catch (const nlohmann::json::out_of_range&) {
        // A number no double can hold: the parser refuses it with its own
        // error kind, which must not escape as anything but a parse error.
        throw SummaryParseError("AI summary response is not JSON: a number is out of range");
    }
    return summaryText(response);
}

SummaryBadServerResponse::SummaryBadServerResponse(long statusCode)
    : SummaryError(statusCode == 0
                       ? std::string("AI summary request failed: the answer is not an HTTP response")
                       : "AI summary request failed: the service answered with HTTP status " +
                             std::to_string(statusCode)),
      m_statusCode(statusCode) {}

SummaryResponseTooLarge::SummaryResponseTooLarge(std::size_t limit)
    : SummaryError("AI summary request failed: the answer is larger than " + std::to_string(limit) +
                   " bytes") {}

ClaudeAISummarizer::ClaudeAISummarizer(std::string apiKey, std::string endpointBase,
                                       std::chrono::milliseconds timeout)
    : m_apiKey(std::move(apiKey)), m_endpoint(withoutTrailingSlashes(std::move(endpointBase)) + messagesPath),
      m_timeout(timeout) {}

std::string ClaudeAISummarizer::summarize(const std::string& ocrText) {
    const CheckedEndpoint endpoint = checkedEndpoint(m_endpoint);
    const CurlHeaders headers = requestHeaders(m_apiKey);
    const std::string body = requestBody(ocrText);

    initialiseCurlOnce();
    const CurlHandle handle(curl_easy_init());
    if (!handle)
        throw SummaryTransportError(CURLE_FAILED_INIT, false, "AI summary request failed: no curl handle");
    Transfer transfer;
    transfer.handle = handle.get();
    char errorBuffer[CURL_ERROR_SIZE] = {};
    setOptions(handle.get(), endpoint.url.get(), endpoint.plainHttp, headers.get(), body, m_timeout, transfer,
               errorBuffer);

    const CURLcode result = curl_easy_perform(handle.get());
    if (transfer.rejectedStatus != 0)
        throw SummaryBadServerResponse(transfer.rejectedStatus);
    if (transfer.tooLarge)
        throw SummaryResponseTooLarge(maximumResponseSize);
    // An answer that is no HTTP at all (the scheme was checked, so an
    // unsupported protocol here is the peer's reply, e.g. HTTP/0.9).
    if ((result == CURLE_WEIRD_SERVER_REPLY || result == CURLE_UNSUPPORTED_PROTOCOL) &&
        responseCode(handle.get()) == 0)
        throw SummaryBadServerResponse(0);
    if (result != CURLE_OK)
        throw SummaryTransportError(result, result == CURLE_OPERATION_TIMEDOUT,
                                    std::string("AI summary request failed: ") +
                                        (errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(result)));
    if (const long status = responseCode(handle.get()); status != 200)
        throw SummaryBadServerResponse(status);

    return summaryFromResponseBody(transfer.body);
}

} // namespace vantorel
