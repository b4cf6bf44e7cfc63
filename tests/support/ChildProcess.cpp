/*
 * Starts a test's child program with fork and execve, polls for its end, and kills and reaps it if
 * it still runs when the object goes away. The argument and environment arrays are built in full
 * before fork, so the child only redirects descriptors, clears its signal mask, asks to die with
 * its parent and execs. m_status is the shared state: once waitForExit has reaped the child,
 * signal and the destructor no longer touch its pid, which the system may by then have given to
 * another process.
 */
#include "tests/support/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace vantorel::test {

namespace {

// Copies the current environment into a sorted map, then applies each change: a value adds or
// replaces the variable, no value erases it. For example {"HOME", nullopt} drops HOME from the
// result. Entries without '=' are skipped.
std::vector<std::string> mergedEnvironment(const std::map<std::string, std::optional<std::string>>& changes) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        if (equals != std::string::npos)
            variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : changes) {
        if (value)
            variables[name] = *value;
        else
            variables.erase(name);
    }
    std::vector<std::string> result;
    for (const auto& [name, value] : variables)
        result.push_back(name + "=" + value);
    return result;
}

// The pointers point into `texts`, so that vector must outlive the result and must not grow; the
// trailing null ends the array as execve requires.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

} // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::optional<std::string>>& environment,
                           const std::filesystem::path& errorFile) {
    // Everything the child needs is made before fork: after it, only calls
    // that are safe in a child of a threaded process.
    std::vector<std::string> argumentTexts{program.string()};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environmentTexts = mergedEnvironment(environment);
    std::vector<char*> argv = pointers(argumentTexts);
    std::vector<char*> envp = pointers(environmentTexts);

    // O_CLOEXEC keeps both descriptors out of the new program except as the copies that dup2 makes
    // on 0, 1 and 2, which do not carry the flag.
    const int errorFd = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int nullFd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (errorFd < 0 || nullFd < 0)
        throw std::runtime_error("cannot open the child's output files");

    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(nullFd, STDIN_FILENO);
        ::dup2(nullFd, STDOUT_FILENO);
        ::dup2(errorFd, STDERR_FILENO);
        // The test's own blocked signals must not carry over.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // A test killed for hanging must not leave its program behind: on
        // the fixture's bus and display, it would post into later runs.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(errorFd);
    ::close(nullFd);
    // Both descriptors are already closed here, so a failed fork does not leak them.
    if (m_pid < 0)
        throw std::runtime_error(std::string("cannot start a child: ") + std::strerror(errno));
}

ChildProcess::~ChildProcess() {
    // With no reaped status the child is killed and waited for, so no running program or zombie
    // outlives the object.
    if (!m_status) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
}

void ChildProcess::signal(int number) const {
    if (!m_status)
        ::kill(m_pid, number);
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!m_status) {
        int status = 0;
        struct rusage usage {};
        // WNOHANG makes the call return 0 while the child runs; wait4 also hands back the child's
        // resource usage, the only point where its CPU time can still be read.
        const pid_t ended = ::wait4(m_pid, &status, WNOHANG, &usage);
        if (ended == m_pid) {
            // A normal exit gives its code; otherwise the signal number is added to 128, e.g.
            // SIGKILL (9) gives 137.
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            const auto seconds = [](const timeval& t) {
                return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
            };
            m_cpuTime = std::chrono::duration<double>(seconds(usage.ru_utime) + seconds(usage.ru_stime));
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        // Checks every 10 ms, so the wait can overrun the timeout by up to one sleep; once reaped,
        // later calls return the kept status at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return m_status;
}

} // namespace vantorel::test
