// The capture service program from the build tree in a Wayland session of
// the test's own (headless sway, the desktop portal on a private bus, known
// text on both outputs), with real Tesseract and a real store file.

#include "VantorelShared/capture/DisplayList.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/NotificationServer.h"
#include "tests/support/PrivateWaylandSession.h"
#include "tests/support/ServiceHome.h"

#include <csignal>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <thread>

namespace vantorel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HasSubstr;

// Generous bounds: they only keep a broken run from hanging, also under
// the sanitizers on a busy machine.
constexpr auto startBound = 90s;
constexpr auto exitBound = 20s;

ServiceHome::Environment sessionEnvironment(const PrivateWaylandSession& session) {
    return {{"WAYLAND_DISPLAY", session.waylandDisplay()},
            {"DBUS_SESSION_BUS_ADDRESS", session.busAddress()},
            {"DISPLAY", std::nullopt}};
}

class WaylandCaptureServiceTest : public WaylandSessionTest {
protected:
    ServiceHome home;
};

TEST_F(WaylandCaptureServiceTest, CapturesBothOutputsWithTheirTextThroughThePortal) {
    const PrivateWaylandSession session;
    home.settings().setCaptureInterval(1);

    ChildProcess service(VANTOREL_SERVICE_PROGRAM, {}, home.environment(sessionEnvironment(session)),
                         home.errorFile());
    const bool stored = waitUntil(
        startBound, [&] { return fs::exists(home.dataFolder() / "captures") && home.storedRowCount() >= 4; });
    ASSERT_TRUE(stored) << "stored " << (fs::exists(home.databasePath()) ? home.storedRowCount() : 0)
                        << " rows; stderr: " << readAll(home.errorFile());
    service.signal(SIGTERM);
    ASSERT_EQ(service.waitForExit(exitBound), 0);
    EXPECT_EQ(readAll(home.errorFile()), "");

    const auto ids = displayIDsForNames({"HEADLESS-1", "HEADLESS-2"});
    const std::map<std::uint32_t, std::vector<std::string>> words = {
        {ids[0], {"PELICAN", "ORCHARD", "LANTERN"}},
        {ids[1], {"WALRUS", "HARBOUR", "COMPASS"}},
    };
    std::map<std::uint32_t, int> rowsPerDisplay;
    for (const auto& row : home.storedRows()) {
        ASSERT_TRUE(words.contains(row.displayID)) << row.displayID;
        ++rowsPerDisplay[row.displayID];
        EXPECT_FALSE(row.appBundle) << "Wayland does not tell which application is in front";
        ASSERT_TRUE(row.ocrText);
        for (const auto& word : words.at(row.displayID))
            EXPECT_THAT(*row.ocrText, HasSubstr(word));
    }
    EXPECT_EQ(rowsPerDisplay.size(), 2u);
}

TEST_F(WaylandCaptureServiceTest, WithoutAPortalTheServiceWaitsForItsNextLaunch) {
    const PrivateWaylandSession session(PrivateWaylandSession::Portal::none);
    const UseWaylandSession use(session);
    NotificationServer notifications;
    home.settings().setCaptureInterval(1);

    ChildProcess service(VANTOREL_SERVICE_PROGRAM, {}, home.environment(sessionEnvironment(session)),
                         home.errorFile());
    // The start-up has come as far as the notification permission request.
    ASSERT_TRUE(waitUntil(startBound, [&] { return !notifications.methodCalls().empty(); }));
    // A loop started nonetheless would fail every second and post its first
    // failure notice after the third failure.
    std::this_thread::sleep_for(4s);
    EXPECT_FALSE(service.waitForExit(0ms)) << "the service ended by itself";
    EXPECT_FALSE(fs::exists(home.dataFolder() / "captures"));
    EXPECT_EQ(notifications.methodCalls(), std::vector<std::string>{"GetCapabilities"});
    service.signal(SIGTERM);
    EXPECT_EQ(service.waitForExit(exitBound), 0);
    EXPECT_EQ(readAll(home.errorFile()), "");
}

} // namespace
} // namespace vantorel::test
