/*
 * Posts notifications through DesktopNotifier to a NotificationServer that each test starts before
 * the notifier, then reads what arrived with waitFor and received(). The tests check the fields of
 * one notification, that a repeated identifier asks the server to replace the earlier one, and
 * that post answers false when nothing can take the notification.
 */
#include "VantorelCaptureService/platform/DesktopNotifier.h"

#include "tests/support/NotificationServer.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

using namespace std::chrono_literals;
using vantorel::DesktopNotifier;
using vantorel::test::NotificationServer;

TEST(DesktopNotifierTest, DeliversTitleBodyAndIdentifier) {
    NotificationServer server;
    DesktopNotifier notifier;
    ASSERT_TRUE(notifier.post({"capture-failure-3", "Vantorel: Capture failed", "body text"}));
    ASSERT_TRUE(server.waitFor(1, 2s));
    const auto got = server.received().at(0);
    EXPECT_EQ(got.applicationName, "Vantorel");
    EXPECT_EQ(got.summary, "Vantorel: Capture failed");
    EXPECT_EQ(got.body, "body text");
    EXPECT_EQ(got.identifierHint, "capture-failure-3");
    EXPECT_EQ(got.replacesID, 0u);
}

TEST(DesktopNotifierTest, SameIdentifierReplacesInsteadOfStacking) {
    NotificationServer server;
    DesktopNotifier notifier;
    ASSERT_TRUE(notifier.post({"capture-failure-3", "t", "first"}));
    ASSERT_TRUE(notifier.post({"capture-failure-6", "t", "other"}));
    ASSERT_TRUE(notifier.post({"capture-failure-3", "t", "again"}));
    ASSERT_TRUE(server.waitFor(3, 2s));
    const auto got = server.received();
    EXPECT_EQ(got[1].replacesID, 0u);
    // The third post reuses the first's identifier, so it names the id the server assigned to the
    // first; the second, with an identifier not seen before, replaces nothing.
    EXPECT_EQ(got[2].replacesID, got[0].assignedID);
}

TEST(DesktopNotifierTest, NoServerOrNoBusIsSilentlyIgnored) {
    {
        // No NotificationServer runs in this block, so post finds nobody to answer it.
        DesktopNotifier notifier("Vantorel", 500ms);
        notifier.requestAuthorization();
        EXPECT_FALSE(notifier.post({"capture-failure-3", "t", "b"}));
    }
    // The bus address is saved and put back at the end so later tests in this process reach the
    // session bus again; with XDG_RUNTIME_DIR pointed at a folder that does not exist, no bus
    // socket is found there either.
    const std::string saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("XDG_RUNTIME_DIR", "/nonexistent", 1);
    DesktopNotifier notifier;
    notifier.requestAuthorization();
    EXPECT_FALSE(notifier.post({"capture-failure-3", "t", "b"}));
    ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
}
