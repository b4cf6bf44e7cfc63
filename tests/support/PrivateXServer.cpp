/*
 * Starts Xvfb as a child process, learns its display number through a -displayfd pipe, then lays
 * out monitors by running xrandr --setmonitor once per monitor. Children are reaped by polling
 * waitpid against a deadline. stop ends the server with SIGTERM, then SIGKILL. kill ends it at
 * once and, to leave a display that refuses connections, removes its socket and lock files and
 * holds its abstract socket name until the object goes.
 */
#include "tests/support/PrivateXServer.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <signal.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vantorel::test {

namespace {

// Runs a program with its output discarded; `keepFd` stays open in it.
pid_t spawn(const std::vector<std::string>& arguments, int keepFd = -1) {
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // SIGTERM reaches the child when the thread that forked it exits, so an Xvfb is not left
        // behind by a test process that dies.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, STDIN_FILENO);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        // pipe2 made the descriptor close on exec; clearing the flag in the child only lets Xvfb
        // write to it.
        if (keepFd >= 0)
            fcntl(keepFd, F_SETFD, 0);
        execvp(argv[0], argv.data());
        // 127 marks a program that could not be started; _exit skips the parent's exit handlers in
        // the forked copy.
        _exit(127);
    }
    return pid;
}

bool waitFor(pid_t pid, std::chrono::milliseconds limit, int* status = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int ignored = 0;
    // Ends once waitpid reports anything but 0, which means still running: the child reaped, or an
    // error. Checked every 5 ms.
    while (waitpid(pid, status ? status : &ignored, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Binds the server's abstract socket name without listening on it: an Xvfb
// looking for a free number (-displayfd) passes this one by, and a client
// connecting there is refused as by a dead server. -1 when it cannot.
int reserveDisplayNumber(int number) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
    // The zeroed first byte of sun_path puts the name in Linux's abstract namespace; the length
    // counts that byte and the name, with no terminator.
    name.copy(address.sun_path + 1, sizeof address.sun_path - 2);
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Width and height become pixels over millimetres: a 1920x1080 monitor at 1920,0 gives
// 1920/508x1080/285+1920+0.
std::string geometry(const MonitorLayout& m) {
    // Physical size at 96 dpi; xrandr wants one.
    return std::to_string(m.width) + "/" + std::to_string(m.width * 254 / 960) + "x" +
           std::to_string(m.height) + "/" + std::to_string(m.height * 254 / 960) + "+" + std::to_string(m.x) +
           "+" + std::to_string(m.y);
}

} // namespace

PrivateXServer::PrivateXServer(Options options) {
    start(options);
}

PrivateXServer::~PrivateXServer() {
    stop();
    if (m_reservation >= 0)
        close(m_reservation);
}

// noexcept, so the destructor and error paths can call it; a pid of 0 or less means no server is
// running.
void PrivateXServer::stop() noexcept {
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    // The server gets 5 s to leave on SIGTERM before it is forced.
    if (!waitFor(m_pid, std::chrono::seconds(5))) {
        ::kill(m_pid, SIGKILL);
        waitFor(m_pid, std::chrono::seconds(5));
    }
    m_pid = -1;
}

void PrivateXServer::start(const Options& options) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<std::string> arguments{"Xvfb"};
    if (options.displayNumber)
        arguments.push_back(":" + std::to_string(*options.displayNumber));
    arguments.insert(arguments.end(),
                     {"-displayfd", std::to_string(ready[1]), "-screen", "0",
                      std::to_string(options.width) + "x" + std::to_string(options.height) + "x24",
                      "-nolisten", "tcp", "-noreset"});
    arguments.insert(arguments.end(), options.extraArguments.begin(), options.extraArguments.end());
    m_pid = spawn(arguments, ready[1]);
    // The parent's copy of the write end is closed so that, if Xvfb dies, read sees end of file
    // instead of waiting out the poll.
    close(ready[1]);

    // Xvfb writes its display number once it accepts connections.
    std::string number;
    pollfd wait{ready[0], POLLIN, 0};
    char c = 0;
    // Reads one byte at a time, each with up to 10 s to arrive, until the newline.
    while (poll(&wait, 1, 10000) == 1 && read(ready[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(ready[0]);
    // No digits, or no newline within the wait, counts as a failed start.
    if (number.empty() || c != '\n') {
        stop();
        throw std::runtime_error("Xvfb did not start");
    }
    // With no displayNumber option, this is the number Xvfb chose for itself.
    m_displayNumber = std::stoi(number);
    // A failed layout stops the server before the error goes on.
    try {
        setMonitors(options.monitors);
    } catch (...) {
        stop();
        throw;
    }
}

// Monitors are set in order and the first failure throws, leaving the earlier ones in place; with
// fixtureMonitors, LEFT takes the output "screen" and RIGHT gets no output.
void PrivateXServer::setMonitors(const std::vector<MonitorLayout>& monitors) const {
    // The first monitor takes the server's one output, which retires the
    // server's own monitor.
    for (std::size_t i = 0; i < monitors.size(); ++i)
        runSetMonitor(monitors[i], i == 0 ? "screen" : "none");
}

void PrivateXServer::addMonitor(const MonitorLayout& monitor) const {
    runSetMonitor(monitor, "none");
}

void PrivateXServer::runSetMonitor(const MonitorLayout& m, const std::string& output) const {
    // "*" asks for the primary flag.
    const pid_t pid = spawn({"xrandr", "-display", displayName(), "--setmonitor",
                             (m.primary ? "*" : "") + m.name, geometry(m), output});
    // A run that exits nonzero, dies by a signal or outlasts 10 s throws.
    int status = 0;
    if (!waitFor(pid, std::chrono::seconds(10), &status) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("xrandr --setmonitor " + m.name + " failed");
}

void PrivateXServer::kill() {
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    waitFor(m_pid, std::chrono::seconds(5));
    m_pid = -1;
    // Xvfb killed this way leaves its socket and lock files behind; they are removed and the
    // abstract name is then bound without listening, so the display refuses connections as a dead
    // server's would.
    unlink(("/tmp/.X11-unix/X" + std::to_string(m_displayNumber)).c_str());
    unlink(("/tmp/.X" + std::to_string(m_displayNumber) + "-lock").c_str());
    m_reservation = reserveDisplayNumber(m_displayNumber);
}

std::vector<MonitorLayout> PrivateXServer::fixtureMonitors() {
    return {{"LEFT", 0, 0, 1920, 1080, false}, {"RIGHT", 1920, 0, 1920, 1080, false}};
}

std::string unusedDisplayName() {
    // Scans upward from 900 for a number with neither a socket file nor a lock file: if only X900
    // exists, the result is ":901". Abstract socket names are not checked.
    int number = 900;
    while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)) ||
           std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock"))
        ++number;
    return ":" + std::to_string(number);
}

} // namespace vantorel::test
