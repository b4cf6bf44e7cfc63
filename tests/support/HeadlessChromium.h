#pragma once

// Drives a private headless Chromium through its DevTools protocol over a
// pipe (commands in on the child's fd 3, replies and events out on fd 4,
// each message JSON ending in a NUL byte). The browser runs in its own
// process group with a fresh profile; both are removed with the object.
// Every wait is bounded.

#include "tests/support/TemporaryDirectory.h"

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vantorel::test {

class HeadlessChromium {
public:
    // Throws std::runtime_error when the browser cannot be started.
    HeadlessChromium();
    ~HeadlessChromium();
    HeadlessChromium(const HeadlessChromium&) = delete;
    HeadlessChromium& operator=(const HeadlessChromium&) = delete;

    // Opens a new tab at the URL and waits for its load event; returns the
    // tab's session id.
    std::string open(const std::string& url);
    void close(const std::string& session);

    // The value of a JavaScript expression in the tab, by value.
    // Throws when the expression throws.
    nlohmann::json evaluate(const std::string& session, const std::string& expression);
    // Evaluates the expression until it is true; false when the time ran out.
    bool waitUntil(const std::string& session, const std::string& expression,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Uncaught exceptions, console errors and JavaScript log errors seen so
    // far in the tab.
    std::vector<std::string> scriptErrors(const std::string& session);

private:
    nlohmann::json call(const std::string& method, nlohmann::json params, const std::string& session = {});
    nlohmann::json nextMessage(std::chrono::steady_clock::time_point deadline);
    void recordEvent(const nlohmann::json& message);
    void stop();

    TemporaryDirectory m_profile;
    pid_t m_pid = -1;
    int m_commands = -1;
    int m_events = -1;
    std::string m_buffer;
    int m_nextID = 1;
    std::map<std::string, std::string> m_targets;              // session -> target
    std::vector<std::pair<std::string, std::string>> m_errors; // (session, description)
};

} // namespace vantorel::test
