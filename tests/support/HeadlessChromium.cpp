/*
 * Starts Chromium with --remote-debugging-pipe and speaks its DevTools protocol over two socket
 * pairs that the child sees as fd 3 and fd 4. Each command goes through call, which numbers it
 * from m_nextID, sends it NUL-terminated and reads messages through nextMessage until its own
 * reply comes; every other message read meanwhile goes to recordEvent, which keeps script errors
 * per session. m_buffer holds bytes read past the end of one message for the next. open maps each
 * tab's session to its target so close can find it, and stop ends the browser's whole process
 * group and closes both sockets.
 */
#include "tests/support/HeadlessChromium.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace vantorel::test {

namespace {

using Clock = std::chrono::steady_clock;
// startTimeout bounds only the first Browser.getVersion round trip in the constructor; callTimeout
// bounds the wait for each later reply in call.
constexpr auto startTimeout = std::chrono::seconds(30);
constexpr auto callTimeout = std::chrono::seconds(15);
constexpr const char* browserPath = "/usr/bin/chromium";

// A descriptor above the ones the child is given, so that dup2 in the child
// always makes a fresh copy without close-on-exec.
int highDescriptor(int fd) {
    // F_DUPFD_CLOEXEC takes the lowest free descriptor of at least 10, above the 3 and 4 that the
    // child dups onto; were a socket already 3 or 4, dup2 onto itself would leave close-on-exec
    // set and the browser would lose it.
    const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    // The original descriptor is closed even when the copy failed.
    if (high < 0)
        throw std::runtime_error("fcntl failed");
    return high;
}

std::pair<int, int> socketPair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        throw std::runtime_error("socketpair failed");
    // The first end of each pair stays with the test, the second is handed to the child.
    return {highDescriptor(fds[0]), highDescriptor(fds[1])};
}

std::string readLog(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    const auto text = out.str();
    // Keeps only the last 2000 bytes, e.g. a 5000-byte log yields bytes 3000 to 4999, so error
    // messages stay short.
    return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

} // namespace

HeadlessChromium::HeadlessChromium() {
    if (::access(browserPath, X_OK) != 0)
        throw std::runtime_error(std::string(browserPath) + " is missing: run scripts/bootstrap.sh");
    const auto [commandsParent, commandsChild] = socketPair();
    const auto [eventsParent, eventsChild] = socketPair();
    m_commands = commandsParent;
    m_events = eventsParent;

    // The profile and the log live in m_profile, a fresh temporary directory for this object.
    const std::string profile = "--user-data-dir=" + (m_profile / "profile").string();
    const std::string log = (m_profile / "stderr.log").string();
    std::vector<std::string> arguments = {browserPath,
                                          "--headless",
                                          "--no-sandbox",
                                          "--disable-gpu",
                                          "--disable-quic",
                                          "--no-first-run",
                                          "--disable-background-networking",
                                          "--disable-component-update",
                                          "--disable-sync",
                                          "--remote-debugging-pipe",
                                          profile,
                                          "about:blank"};
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, commandsChild, 3);
    posix_spawn_file_actions_adddup2(&actions, eventsChild, 4);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Group 0 with POSIX_SPAWN_SETPGROUP makes the browser lead a new process group whose id is
    // its pid, which lets stop reach all its helper processes with kill(-m_pid).
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const int spawned = ::posix_spawn(&m_pid, browserPath, &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(commandsChild);
    ::close(eventsChild);
    // The child's ends were closed first so that, once the browser exits, a read on m_events sees
    // end of file instead of blocking. With m_pid at -1, stop only closes the test's ends.
    if (spawned != 0) {
        m_pid = -1;
        stop();
        throw std::runtime_error("could not start " + std::string(browserPath));
    }
    try {
        const auto deadline = Clock::now() + startTimeout;
        // The version itself is not used: the round trip only shows the browser answers. Messages
        // without an id read as 0, and ids start at 1, so events never match and are skipped.
        const int id = m_nextID++;
        const std::string message = nlohmann::json{{"id", id}, {"method", "Browser.getVersion"}}.dump();
        ::send(m_commands, message.c_str(), message.size() + 1, MSG_NOSIGNAL);
        while (nextMessage(deadline).value("id", 0) != id) {
        }
    } catch (...) {
        // A constructor that throws gets no destructor call, so the browser is stopped here before
        // the error goes on.
        stop();
        throw;
    }
}

HeadlessChromium::~HeadlessChromium() {
    stop();
}

void HeadlessChromium::stop() {
    if (m_pid > 0) {
        // The close request is sent without waiting for a reply, and any error in building or
        // sending it is swallowed so the shutdown below still runs.
        try {
            const std::string message =
                nlohmann::json{{"id", m_nextID++}, {"method", "Browser.close"}}.dump();
            ::send(m_commands, message.c_str(), message.size() + 1, MSG_NOSIGNAL);
        } catch (...) {
        }
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        int status = 0;
        // Gives the browser up to 5 seconds to exit by itself, checking every 20 ms.
        while (::waitpid(m_pid, &status, WNOHANG) == 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Whatever is left of the browser's process group goes now.
        ::kill(-m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
        const auto groupDeadline = Clock::now() + std::chrono::seconds(2);
        // Signal 0 only tests whether any process of the group is left; this waits up to 2 seconds
        // for the last of them to go.
        while (::kill(-m_pid, 0) == 0 && Clock::now() < groupDeadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        m_pid = -1;
    }
    // Resetting to -1 makes a second stop, or a stop after a failed start, close nothing twice.
    for (int* fd : {&m_commands, &m_events}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

nlohmann::json HeadlessChromium::nextMessage(Clock::time_point deadline) {
    for (;;) {
        // A message is everything before the first NUL; the rest stays in m_buffer and may already
        // hold whole later messages, which is why the buffer is checked before any read.
        if (const auto end = m_buffer.find('\0'); end != std::string::npos) {
            auto message = nlohmann::json::parse(m_buffer.substr(0, end));
            m_buffer.erase(0, end + 1);
            return message;
        }
        // The poll below waits no longer than what is left of the deadline, so every wait here is
        // bounded.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            throw std::runtime_error("timed out waiting for Chromium; its log:\n" +
                                     readLog(m_profile / "stderr.log"));
        pollfd ready{m_events, POLLIN, 0};
        // A poll timeout or interruption goes back to the deadline check, which throws once the
        // time is up.
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char chunk[65536];
        const auto got = ::read(m_events, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        // A read of 0 means the browser closed its end of the pipe; any error other than EINTR is
        // treated the same way.
        if (got <= 0)
            throw std::runtime_error("Chromium closed its pipe; its log:\n" +
                                     readLog(m_profile / "stderr.log"));
        m_buffer.append(chunk, static_cast<std::size_t>(got));
    }
}

void HeadlessChromium::recordEvent(const nlohmann::json& message) {
    // Events without a sessionId, that is browser-level ones, are kept under the empty session.
    const auto method = message.value("method", "");
    const auto session = message.value("sessionId", "");
    const auto& params = message.contains("params") ? message["params"] : nlohmann::json::object();
    if (method == "Runtime.exceptionThrown") {
        const auto& details = params["exceptionDetails"];
        // Uses the exception's description when the details carry an exception, else the details'
        // text.
        m_errors.emplace_back(session,
                              details.contains("exception")
                                  ? details["exception"].value("description", details.value("text", ""))
                                  : details.value("text", ""));
    } else if (method == "Runtime.consoleAPICalled") {
        const auto type = params.value("type", "");
        // Only error and assert console calls count; their arguments are kept as raw JSON.
        if (type == "error" || type == "assert")
            m_errors.emplace_back(session, "console." + type + ": " + params["args"].dump());
    } else if (method == "Log.entryAdded") {
        const auto& entry = params["entry"];
        // Error entries from the network source are left out; all other error-level log entries
        // are kept.
        if (entry.value("level", "") == "error" && entry.value("source", "") != "network")
            m_errors.emplace_back(session, entry.value("text", ""));
    }
}

nlohmann::json HeadlessChromium::call(const std::string& method, nlohmann::json params,
                                      const std::string& session) {
    const int id = m_nextID++;
    nlohmann::json command{{"id", id}, {"method", method}, {"params", std::move(params)}};
    // An empty session sends the command to the browser itself rather than to a tab.
    if (!session.empty())
        command["sessionId"] = session;
    const std::string message = command.dump();
    // MSG_NOSIGNAL turns a closed pipe into an error instead of SIGPIPE; anything short of the
    // full message plus its NUL throws.
    if (::send(m_commands, message.c_str(), message.size() + 1, MSG_NOSIGNAL) !=
        static_cast<ssize_t>(message.size() + 1))
        throw std::runtime_error("could not send " + method + " to Chromium");
    const auto deadline = Clock::now() + callTimeout;
    for (;;) {
        auto reply = nextMessage(deadline);
        // Events that come before the reply are recorded here, so errors are only gathered while
        // some call is waiting.
        if (reply.value("id", 0) != id) {
            recordEvent(reply);
            continue;
        }
        if (reply.contains("error"))
            throw std::runtime_error(method + " failed: " + reply["error"].dump());
        return reply["result"];
    }
}

std::string HeadlessChromium::open(const std::string& url) {
    // The tab starts blank and is navigated only after Runtime, Log and Page are enabled, so
    // errors raised while the page loads are already reported; flatten lets the tab's commands go
    // over the same pipe with a sessionId.
    const auto target = call("Target.createTarget", {{"url", "about:blank"}})["targetId"].get<std::string>();
    const auto session = call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}})["sessionId"]
                             .get<std::string>();
    m_targets[session] = target;
    call("Runtime.enable", nlohmann::json::object(), session);
    call("Log.enable", nlohmann::json::object(), session);
    call("Page.enable", nlohmann::json::object(), session);
    const auto navigated = call("Page.navigate", {{"url", url}}, session);
    if (navigated.contains("errorText"))
        throw std::runtime_error("could not open " + url + ": " + navigated["errorText"].dump());
    // Requiring location.href to have left about:blank keeps the blank page's own complete state
    // from passing as the load.
    if (!waitUntil(session, "document.readyState === 'complete' && location.href !== 'about:blank'"))
        throw std::runtime_error("the page did not load: " + url);
    return session;
}

void HeadlessChromium::close(const std::string& session) {
    // An unknown or already closed session is ignored.
    if (const auto found = m_targets.find(session); found != m_targets.end()) {
        call("Target.closeTarget", {{"targetId", found->second}});
        m_targets.erase(found);
    }
}

nlohmann::json HeadlessChromium::evaluate(const std::string& session, const std::string& expression) {
    const auto result =
        call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, session);
    if (result.contains("exceptionDetails"))
        throw std::runtime_error("evaluating `" + expression +
                                 "` threw: " + result["exceptionDetails"].dump());
    // A result with no value, such as undefined, comes back as JSON null.
    return result["result"].value("value", nlohmann::json());
}

bool HeadlessChromium::waitUntil(const std::string& session, const std::string& expression,
                                 std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Boolean(...) tests truthiness and the comparison with true rejects any other value. The
        // expression is pasted in as text, so it must stand as an expression by itself; each
        // evaluate may wait up to callTimeout, so the whole wait can exceed `timeout`.
        if (evaluate(session, "Boolean(" + expression + ")") == true)
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

std::vector<std::string> HeadlessChromium::scriptErrors(const std::string& session) {
    // A round trip reads every event that the browser sent before it.
    evaluate(session, "0");
    std::vector<std::string> errors;
    // m_errors is never cleared, so each call returns every error of the tab so far, including
    // ones returned before.
    for (const auto& [from, description] : m_errors)
        if (from == session)
            errors.push_back(description);
    return errors;
}

} // namespace vantorel::test
