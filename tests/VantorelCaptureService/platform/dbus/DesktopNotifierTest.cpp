#include "VantorelCaptureService/platform/dbus/DesktopNotifier.h"

#include "tests/support/NotificationServer.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/TemporaryDirectory.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::chrono_literals;
using vantorel::DesktopNotifier;
using vantorel::test::NotificationServer;

namespace {
// Only stops a hung test: a busy machine can keep the bus and the stand-in
// server from answering within the notifier's own two seconds.
constexpr auto hangLimit = 60s;
} // namespace

TEST(DesktopNotifierTest, DeliversTitleBodyAndIdentifier) {
    NotificationServer server;
    DesktopNotifier notifier("Vantorel", hangLimit);
    ASSERT_TRUE(notifier.post({"capture-failure-3", "Vantorel: Capture failed", "body text"}));
    ASSERT_TRUE(server.waitFor(1, hangLimit));
    const auto got = server.received().at(0);
    EXPECT_EQ(got.applicationName, "Vantorel");
    EXPECT_EQ(got.summary, "Vantorel: Capture failed");
    EXPECT_EQ(got.body, "body text");
    EXPECT_EQ(got.identifierHint, "capture-failure-3");
    EXPECT_EQ(got.replacesID, 0u);
}

TEST(DesktopNotifierTest, SameIdentifierReplacesInsteadOfStacking) {
    NotificationServer server;
    DesktopNotifier notifier("Vantorel", hangLimit);
    ASSERT_TRUE(notifier.post({"capture-failure-3", "t", "first"}));
    ASSERT_TRUE(notifier.post({"capture-failure-6", "t", "other"}));
    ASSERT_TRUE(notifier.post({"capture-failure-3", "t", "again"}));
    ASSERT_TRUE(server.waitFor(3, hangLimit));
    const auto got = server.received();
    EXPECT_EQ(got[1].replacesID, 0u);
    EXPECT_EQ(got[2].replacesID, got[0].assignedID);
}

TEST(DesktopNotifierTest, NoServerOrNoBusIsSilentlyIgnored) {
    {
        DesktopNotifier notifier("Vantorel", 500ms);
        notifier.requestAuthorization();
        EXPECT_FALSE(notifier.post({"capture-failure-3", "t", "b"}));
    }
    // No bus at all: the test's private XDG_RUNTIME_DIR holds no bus socket.
    vantorel::test::UseSessionBus noBus(std::nullopt);
    DesktopNotifier notifier;
    notifier.requestAuthorization();
    EXPECT_FALSE(notifier.post({"capture-failure-3", "t", "b"}));
}

// A socket that accepts connections but never speaks: the notifier must give
// up after its timeout instead of waiting for the bus handshake for ever.
TEST(DesktopNotifierTest, ABusThatNeverAnswersDoesNotHoldTheCaller) {
    vantorel::test::TemporaryDirectory folder;
    const auto path = (folder / "silent-bus").string();
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof(address.sun_path));
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 4), 0);

    vantorel::test::UseSessionBus silent("unix:path=" + path);
    DesktopNotifier notifier("Vantorel", 300ms);
    notifier.requestAuthorization();
    EXPECT_FALSE(notifier.post({"capture-failure-3", "t", "b"}));
    ::close(listener);
}
