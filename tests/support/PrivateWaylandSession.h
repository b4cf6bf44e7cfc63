#pragma once

// A Wayland desktop of a test's own, started by wayland-fixture.sh in a
// temporary folder and stopped (the folder removed) with everything it started when the object
// goes away: a headless sway with two 1920x1080 outputs side by side
// (HEADLESS-1 showing "LEFT PELICAN" / "ORCHARD LANTERN", HEADLESS-2 showing
// "RIGHT WALRUS" / "HARBOUR COMPASS"), and a D-Bus session bus with the
// desktop portal on it. While a `UseWaylandSession` lives, WAYLAND_DISPLAY
// and DBUS_SESSION_BUS_ADDRESS name them.

#include "tests/support/ScopedEnvironment.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace vantorel::test {

class PrivateWaylandSession {
public:
    // What serves org.freedesktop.portal.Screenshot on the bus.
    enum class Portal {
        wlr,    // xdg-desktop-portal with the real xdg-desktop-portal-wlr
        none,   // no portal at all
        refuse, // a backend that declines every request
        silent, // a backend that never answers
        late,   // a backend that answers after 2 s with a file it wrote
    };

    // Why this machine cannot run the session (not root: the compositor
    // runs as another user; a program missing), or no value.
    static std::optional<std::string> cannotRunReason();

    explicit PrivateWaylandSession(Portal portal = Portal::wlr);
    ~PrivateWaylandSession();
    PrivateWaylandSession(const PrivateWaylandSession&) = delete;
    PrivateWaylandSession& operator=(const PrivateWaylandSession&) = delete;

    // The compositor's socket, as an absolute path.
    std::string waylandDisplay() const;
    std::string busAddress() const;
    // Where the "late" backend writes the file it hands over; once it has
    // answered, it makes the same path with ".answered" added.
    std::string lateFile() const;

    // Ends the compositor; the bus and the portal stay.
    void stopCompositor();
    // Moves the output `name` (HEADLESS-1, HEADLESS-2) so that its top left
    // corner is at `x`, `y` in the layout; in place when this returns.
    void placeOutput(const std::string& name, int x, int y);

private:
    // Directly under /tmp, not in the test's private temporary folder: the
    // compositor's user must be able to pass through every folder above it.
    std::filesystem::path m_folder;
};

// Points WAYLAND_DISPLAY and DBUS_SESSION_BUS_ADDRESS at the session and
// removes DISPLAY, putting the earlier values back when it goes away.
class UseWaylandSession {
public:
    explicit UseWaylandSession(const PrivateWaylandSession& session)
        : m_wayland("WAYLAND_DISPLAY", session.waylandDisplay()),
          m_bus("DBUS_SESSION_BUS_ADDRESS", session.busAddress()), m_x11("DISPLAY", std::nullopt) {}

private:
    ScopedEnvironment m_wayland;
    ScopedEnvironment m_bus;
    ScopedEnvironment m_x11;
};

// The file xdg-desktop-portal-wlr writes every screenshot to.
inline constexpr char wlrPortalFile[] = "/tmp/out.png";

// The base of tests in a private Wayland session: skipped, saying why, on a
// machine that cannot run one; fails a test that leaves the real portal's
// screenshot file behind.
class WaylandSessionTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

} // namespace vantorel::test
