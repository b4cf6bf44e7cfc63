/*
 * Gives tests HTTP endpoints on 127.0.0.1. RecordingHttpServer runs an httplib server on its own
 * thread, logs each request and answers with a fixed or computed HttpAnswer; RawListener is a bare
 * socket that reads one request byte for byte and sends back a reply written by hand. splitRequest
 * cuts such a raw request into request line, headers and body, and selfSignedIdentity makes an
 * OpenSSL certificate and key for TLS servers. The request log and the answers are shared between
 * the server thread and the test under m_mutex.
 */
#include "tests/support/LoopbackHttp.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace vantorel::test {

namespace {

bool readable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    // Waits at most 5 seconds; a timeout or a poll error both read as not readable.
    return ::poll(&entry, 1, 5000) == 1;
}

// Reads one request: its head and as many body bytes as Content-Length says.
std::string readRequest(int fd) {
    std::string data;
    char buffer[64 * 1024];
    while (readable(fd)) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        data.append(buffer, static_cast<size_t>(got));
        const auto end = data.find("\r\n\r\n");
        if (end == std::string::npos)
            continue;
        const auto lengthAt = data.find("Content-Length: ");
        // Only the exact spelling "Content-Length: " in the head counts, else the body is taken as
        // empty. For example a head ending at offset 100 with Content-Length: 5 needs 100 + 4 + 5
        // = 109 bytes.
        const size_t bodyLength = lengthAt < end ? std::stoul(data.substr(lengthAt + 16)) : 0;
        if (data.size() >= end + 4 + bodyLength)
            break;
    }
    return data;
}

} // namespace

void waitUntilRunning(const httplib::Server& server) {
    // The destructor calls this before stop, so stop always comes after the server has started
    // listening.
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

RecordingHttpServer::RecordingHttpServer(HttpAnswer initial) : m_fixedAnswer(std::move(initial)) {
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response);
    };
    m_server.Post(".*", handler);
    m_server.Get(".*", handler);
    m_server.Put(".*", handler);
    // Port 0 lets the system choose a free port; listening then runs on m_thread until the
    // destructor stops it.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
}

RecordingHttpServer::~RecordingHttpServer() {
    waitUntilRunning(m_server);
    m_server.stop();
    m_thread.join();
}

void RecordingHttpServer::answer(HttpAnswer fixed) {
    const std::lock_guard lock(m_mutex);
    m_fixedAnswer = std::move(fixed);
    // A fixed answer also drops any answer function set before, so it takes effect at once.
    m_answer = nullptr;
}

void RecordingHttpServer::answer(std::function<HttpAnswer(const RecordedRequest&)> answer) {
    const std::lock_guard lock(m_mutex);
    m_answer = std::move(answer);
}

std::vector<RecordedRequest> RecordingHttpServer::requests() const {
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

void RecordingHttpServer::handle(const httplib::Request& request, httplib::Response& response) {
    HttpAnswer answer;
    {
        const std::lock_guard lock(m_mutex);
        m_requests.push_back({request.method, request.path, request.headers, request.body});
        // The function runs under the lock and sees the request just recorded; calling requests or
        // answer from it would wait on the same mutex.
        answer = m_answer ? m_answer(m_requests.back()) : m_fixedAnswer;
    }
    response.status = answer.status;
    // An endless answer streams 64 KiB chunks of spaces until a write fails, for instance because
    // the client went away.
    if (!answer.endless) {
        response.set_content(answer.body, answer.contentType);
        return;
    }
    response.set_chunked_content_provider(answer.contentType, [](size_t, httplib::DataSink& sink) {
        static const std::string chunk(64 * 1024, ' ');
        return sink.write(chunk.data(), chunk.size());
    });
}

FileDescriptor::~FileDescriptor() {
    if (fd >= 0)
        ::close(fd);
}

RawListener::RawListener(bool listening) : m_socket(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // With listening false the port is bound but accepts nothing, so it stays reserved while
    // connections to it fail. getsockname reads back the port the system chose for port 0.
    if (m_socket.fd < 0 || ::bind(m_socket.fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        (listening && ::listen(m_socket.fd, 8) != 0) ||
        ::getsockname(m_socket.fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot open a loopback socket");
    m_port = ntohs(address.sin_port);
}

RawListener::~RawListener() {
    if (m_thread.joinable())
        m_thread.join();
}

void RawListener::answerOnce(std::string reply) {
    // The thread waits up to 5 seconds for a client and returns without one; m_request is written
    // only there, and request() reads it only after join.
    m_thread = std::thread([this, reply = std::move(reply)] {
        if (!readable(m_socket.fd))
            return;
        const FileDescriptor client(::accept(m_socket.fd, nullptr, nullptr));
        m_request = readRequest(client.fd);
        // The reply is sent once and its result ignored; the client socket closes as the
        // FileDescriptor goes out of scope.
        static_cast<void>(::send(client.fd, reply.data(), reply.size(), MSG_NOSIGNAL));
    });
}

std::string RawListener::request() {
    if (m_thread.joinable())
        m_thread.join();
    return m_request;
}

WireRequest splitRequest(const std::string& raw) {
    WireRequest request;
    const auto headEnd = raw.find("\r\n\r\n");
    // Without the blank line that ends the head, all fields stay empty.
    if (headEnd == std::string::npos)
        return request;
    std::istringstream head(raw.substr(0, headEnd));
    std::string line;
    // getline splits on LF, and the CR of each CRLF is dropped, so header lines come back without
    // line ends.
    while (std::getline(head, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (request.requestLine.empty())
            request.requestLine = line;
        else
            request.headers.push_back(line);
    }
    request.body = raw.substr(headEnd + 4);
    return request;
}

TlsIdentity selfSignedIdentity(const std::string& commonName) {
    // The key is a new EC key on the P-256 curve; each pointer is freed by OpenSslDeleter.
    TlsIdentity identity{std::unique_ptr<X509, OpenSslDeleter>(X509_new()),
                         std::unique_ptr<EVP_PKEY, OpenSslDeleter>(EVP_EC_gen("P-256"))};
    X509* certificate = identity.certificate.get();
    if (certificate == nullptr || !identity.key)
        throw std::runtime_error("cannot make a TLS identity");
    // Version value 2 means X.509 v3; the certificate is valid from one minute ago to one hour
    // ahead, and its issuer is its own subject, signed with its own key.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    X509_set_issuer_name(certificate, name);
    X509_set_pubkey(certificate, identity.key.get());
    if (X509_sign(certificate, identity.key.get(), EVP_sha256()) == 0)
        throw std::runtime_error("cannot sign a TLS certificate");
    return identity;
}

} // namespace vantorel::test
