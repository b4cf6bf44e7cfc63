#pragma once

// A program started by a test, with an environment of the test's choosing
// and its standard error kept in a file. It is killed when the object goes
// away while it still runs.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vantorel::test {

class ChildProcess {
public:
    // Starts `program` with `arguments` in the test's environment changed by
    // `environment` (a name with no value removes the variable). Standard
    // output goes to /dev/null, standard error into `errorFile`.
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::optional<std::string>>& environment,
                 const std::filesystem::path& errorFile);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }
    void signal(int number) const;

    // The exit status once the program has ended, 128 + the signal when a
    // signal ended it; no value when it still runs after `timeout`.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);
    // The user and system CPU time the program used in all, once
    // waitForExit has seen it end.
    std::chrono::duration<double> cpuTimeAtExit() const { return m_cpuTime; }

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
    std::chrono::duration<double> m_cpuTime{0};
};

// Waits until `done` is true, checking every few milliseconds; false when the
// timeout ran out first.
template <typename Condition> bool waitUntil(std::chrono::milliseconds timeout, Condition done);

} // namespace vantorel::test

#include <thread>

template <typename Condition>
bool vantorel::test::waitUntil(std::chrono::milliseconds timeout, Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
