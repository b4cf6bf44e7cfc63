#pragma once

// The capture service's AI summariser: one POST to the AI vendor's Messages
// API per call, over libcurl, answered with the first content element's text.
// It holds only its key, endpoint and timeout, none of which ever change, so
// any thread may call it, also several at once; each call makes its own
// request on its own curl handle. The key goes into the "x-api-key" header and
// nowhere else: never into a log, never into an error's description.

#include "VantorelShared/capture/AISummarizing.h"

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vantorel {

// Every failure of a summary request. Descriptions never hold the key or the
// text being summarised.
class SummaryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The request was not sent: it could not be made safely or at all.
class SummaryRequestError : public SummaryError {
public:
    enum class Code {
        invalidEndpoint,  // the endpoint is not an http or https URL
        insecureEndpoint, // plain http to a host that is not a loopback address
        invalidKey,       // the key holds a line break or NUL and cannot be a header value
    };

    SummaryRequestError(Code code, const std::string& description)
        : SummaryError(description), m_code(code) {}

    Code code() const noexcept { return m_code; }

private:
    Code m_code;
};

// No HTTP answer: no connection, a failed secure connection, a broken
// transfer or the timeout running out.
class SummaryTransportError : public SummaryError {
public:
    SummaryTransportError(int curlCode, bool timedOut, const std::string& description)
        : SummaryError(description), m_curlCode(curlCode), m_timedOut(timedOut) {}

    int curlCode() const noexcept { return m_curlCode; }
    bool timedOut() const noexcept { return m_timedOut; }

private:
    int m_curlCode;
    bool m_timedOut;
};

// The service answered with a status other than 200. Its body is not read.
class SummaryBadServerResponse : public SummaryError {
public:
    explicit SummaryBadServerResponse(long statusCode);

    long statusCode() const noexcept { return m_statusCode; }

private:
    long m_statusCode;
};

// A 200 answer whose body is not JSON.
class SummaryParseError : public SummaryError {
public:
    using SummaryError::SummaryError;
};

// A 200 answer whose body grew beyond the limit; the transfer was stopped.
class SummaryResponseTooLarge : public SummaryError {
public:
    explicit SummaryResponseTooLarge(std::size_t limit);
};

// The summary in the body of a 200 answer: the first content element's
// "text", or "" wherever that path breaks. Throws SummaryParseError when the
// body is not JSON.
std::string summaryFromResponseBody(std::string_view body);

class ClaudeAISummarizer final : public AISummarizing {
public:
    static constexpr const char* defaultEndpointBase = "https://api.anthropic.com";
    static constexpr std::chrono::milliseconds defaultTimeout{60'000};
    // A summary is at most 256 tokens; anything near this size is not one.
    static constexpr std::size_t maximumResponseSize = 4 * 1024 * 1024;

    // endpointBase: scheme and authority; "/v1/messages" is appended. Plain
    // http is only ever used towards a loopback address (checked per call).
    explicit ClaudeAISummarizer(std::string apiKey, std::string endpointBase = defaultEndpointBase,
                                std::chrono::milliseconds timeout = defaultTimeout);

    // Blocks for the request's whole round trip. Throws the SummaryError
    // kinds above; invalid UTF-8 in ocrText is sent as U+FFFD.
    std::string summarize(const std::string& ocrText) override;

    const std::string& endpoint() const noexcept { return m_endpoint; }

private:
    const std::string m_apiKey;
    const std::string m_endpoint;
    const std::chrono::milliseconds m_timeout;
};

} // namespace vantorel
