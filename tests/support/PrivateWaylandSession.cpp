/*
 * Drives wayland-fixture.sh for a session kept under a fresh folder in /tmp: each method runs one
 * subcommand (start, stop, stop-compositor, place) on the session subfolder, and the socket, bus
 * and late-file paths are built from that same folder. A gtest base class skips tests where
 * cannotRunReason gives a reason, and checks the portal's screenshot file around each test.
 */
#include "tests/support/PrivateWaylandSession.h"

#include "tests/support/FixtureScript.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace vantorel::test {

namespace {

int runFixture(const std::string& arguments) {
    return runFixtureScript("wayland-fixture.sh", arguments);
}

// Maps the portal choice to the word the script takes; a value outside the enum falls back to wlr.
const char* portalArgument(PrivateWaylandSession::Portal portal) {
    switch (portal) {
    case PrivateWaylandSession::Portal::wlr:
        return "wlr";
    case PrivateWaylandSession::Portal::none:
        return "none";
    case PrivateWaylandSession::Portal::refuse:
        return "refuse";
    case PrivateWaylandSession::Portal::silent:
        return "silent";
    case PrivateWaylandSession::Portal::late:
        return "late";
    }
    return "wlr";
}

} // namespace

std::optional<std::string> PrivateWaylandSession::cannotRunReason() {
    if (::geteuid() != 0)
        return "the Wayland tests run sway as the user nobody, which only root can do";
    // Only the first program that is missing or not executable is reported.
    for (const char* program : {"/usr/bin/sway", "/usr/bin/foot", "/usr/bin/grim", "/usr/bin/pipewire",
                                "/usr/libexec/xdg-desktop-portal", "/usr/libexec/xdg-desktop-portal-wlr"}) {
        if (::access(program, X_OK) != 0)
            return std::string(program) + " is not installed (scripts/bootstrap.sh installs it)";
    }
    return std::nullopt;
}

PrivateWaylandSession::PrivateWaylandSession(Portal portal) {
    std::string pattern = "/tmp/vantorel-wayland-XXXXXX";
    // mkdtemp fills in the six Xs in place, so pattern then holds the created folder.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("could not create a folder for the Wayland session");
    m_folder = pattern;
    // Single quotes keep the path as one word for the script.
    const std::string state = "'" + (m_folder / "session").string() + "'";
    if (runFixture("start " + state + " " + portalArgument(portal)) != 0) {
        // The destructor does not run for a constructor that throws.
        runFixture("stop " + state);
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
        throw std::runtime_error("could not start the private Wayland session");
    }
}

PrivateWaylandSession::~PrivateWaylandSession() {
    runFixture("stop '" + (m_folder / "session").string() + "'");
    // Errors are collected rather than thrown, since this runs in a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

std::string PrivateWaylandSession::waylandDisplay() const {
    return (m_folder / "session" / "run" / "wayland-1").string();
}

std::string PrivateWaylandSession::busAddress() const {
    return "unix:path=" + (m_folder / "session" / "bus").string();
}

std::string PrivateWaylandSession::lateFile() const {
    return (m_folder / "session" / "late.png").string();
}

void PrivateWaylandSession::stopCompositor() {
    runFixture("stop-compositor '" + (m_folder / "session").string() + "'");
}

void PrivateWaylandSession::placeOutput(const std::string& name, int x, int y) {
    // The output name and numbers go in unquoted: placeOutput("HEADLESS-2", 0, 1080) runs place
    // '<folder>/session' HEADLESS-2 0 1080.
    if (runFixture("place '" + (m_folder / "session").string() + "' " + name + " " + std::to_string(x) + " " +
                   std::to_string(y)) != 0)
        throw std::runtime_error("could not move the output " + name);
}

void WaylandSessionTest::SetUp() {
    if (const auto reason = PrivateWaylandSession::cannotRunReason())
        GTEST_SKIP() << *reason;
    // A screenshot left by an earlier run is removed so that TearDown judges only this test.
    std::filesystem::remove(wlrPortalFile);
}

void WaylandSessionTest::TearDown() {
    EXPECT_FALSE(std::filesystem::exists(wlrPortalFile)) << "a screenshot was left behind";
}

} // namespace vantorel::test
