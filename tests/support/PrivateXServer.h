#pragma once

#include "tests/support/ScopedEnvironment.h"

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vantorel::test {

struct MonitorLayout {
    std::string name;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool primary = false;
};

// An Xvfb of a test's own, for tests that stop or reconfigure a server. It
// takes a free display number (-displayfd) unless told which one, lays out
// its monitors with xrandr as the CTest fixture does, and is stopped when the
// object goes away or the test process dies.
class PrivateXServer {
public:
    struct Options {
        int width = 3840;
        int height = 1080;
        // Empty: the server's own single monitor over the whole screen.
        std::vector<MonitorLayout> monitors;
        // For example {"-extension", "MIT-SHM"}.
        std::vector<std::string> extraArguments;
        // A number to take again, for a server started after another died.
        std::optional<int> displayNumber;
    };

    explicit PrivateXServer(Options options);
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    int displayNumber() const { return m_displayNumber; }
    std::string displayName() const { return ":" + std::to_string(m_displayNumber); }

    // Ends the server at once, as a crash would, and clears the socket and
    // lock file that it leaves behind. The display number stays taken until
    // the object goes away: an Xvfb of another suite on this machine would
    // otherwise take it at once, and clients would find a live server there.
    void kill();

    // Lays out one more monitor with xrandr, as plugging one in would.
    void addMonitor(const MonitorLayout& monitor) const;

    // LEFT (0,0 1920x1080) and RIGHT (1920,0 1920x1080), as in the fixture.
    static std::vector<MonitorLayout> fixtureMonitors();

private:
    void start(const Options& options);
    void stop() noexcept;
    void setMonitors(const std::vector<MonitorLayout>& monitors) const;
    void runSetMonitor(const MonitorLayout& monitor, const std::string& output) const;

    pid_t m_pid = -1;
    // Holds a killed server's display number (see kill()).
    int m_reservation = -1;
    int m_displayNumber = -1;
};

// A display name (":N") that no server on this machine listens on.
std::string unusedDisplayName();

} // namespace vantorel::test
