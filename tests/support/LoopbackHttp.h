#pragma once

// HTTP peers on 127.0.0.1 for tests of network clients: a cpp-httplib
// server that records what it parsed and answers as told, a bare socket for
// the exact bytes on the wire and for peers that never answer, and a
// throwaway TLS identity that nobody trusts.

#include <functional>
#include <httplib.h>
#include <memory>
#include <mutex>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <string>
#include <thread>
#include <vector>

namespace vantorel::test {

struct RecordedRequest {
    std::string method;
    std::string path;
    httplib::Headers headers; // as parsed: a header with an empty value is dropped
    std::string body;
};

struct HttpAnswer {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    bool endless = false; // stream chunks until the client goes away
};

// Waits for a server started on another thread, so that stop() is not lost.
void waitUntilRunning(const httplib::Server& server);

class RecordingHttpServer {
public:
    explicit RecordingHttpServer(HttpAnswer initial = {});
    ~RecordingHttpServer();
    RecordingHttpServer(const RecordingHttpServer&) = delete;
    RecordingHttpServer& operator=(const RecordingHttpServer&) = delete;

    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    void answer(HttpAnswer fixed);
    void answer(std::function<HttpAnswer(const RecordedRequest&)> answer);
    std::vector<RecordedRequest> requests() const;

private:
    void handle(const httplib::Request& request, httplib::Response& response);

    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<RecordedRequest> m_requests;
    HttpAnswer m_fixedAnswer;
    std::function<HttpAnswer(const RecordedRequest&)> m_answer;
};

struct FileDescriptor {
    int fd = -1;
    explicit FileDescriptor(int value) : fd(value) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();
};

// A TCP socket on 127.0.0.1. Listening but never accepting, it is a server
// that never answers; with answerOnce() it takes one request verbatim and
// replies with fixed bytes. Not listening, connections to its port are
// refused (and stay so once it is gone).
class RawListener {
public:
    explicit RawListener(bool listening = true);
    ~RawListener();
    RawListener(const RawListener&) = delete;
    RawListener& operator=(const RawListener&) = delete;

    int port() const { return m_port; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    void answerOnce(std::string reply);
    // What the client sent; waits for the exchange to end.
    std::string request();

private:
    FileDescriptor m_socket;
    int m_port = 0;
    std::thread m_thread;
    std::string m_request;
};

struct WireRequest {
    std::string requestLine;
    std::vector<std::string> headers; // as sent, in order, without line ends
    std::string body;
};

WireRequest splitRequest(const std::string& raw);

struct OpenSslDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    void operator()(X509* certificate) const { X509_free(certificate); }
};

struct TlsIdentity {
    std::unique_ptr<X509, OpenSslDeleter> certificate;
    std::unique_ptr<EVP_PKEY, OpenSslDeleter> key;
};

// A self-signed certificate with a fresh P-256 key, valid for an hour.
TlsIdentity selfSignedIdentity(const std::string& commonName);

} // namespace vantorel::test
