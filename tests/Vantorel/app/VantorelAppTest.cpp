// The app object on the real platform pieces, in the private home: on Qt's
// offscreen platform there is no tray, as on a bare GNOME desktop.

#include "Vantorel/app/VantorelApp.h"

#include "Vantorel/app/AppState.h"
#include "Vantorel/gui/panel/MenuBarPanel.h"
#include "VantorelShared/settings/StandardPaths.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <filesystem>
#include <gtest/gtest.h>

using namespace vantorel;

TEST(VantorelAppTest, SaysOnceThatTheDesktopShowsNoTrayAndKeepsRunning) {
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    testing::internal::CaptureStderr();
    VantorelApp app;
    // Qt's offscreen platform adds warnings of its own.
    const std::string output = testing::internal::GetCapturedStderr();
    const std::string line =
        "Vantorel: this desktop shows no tray icons; the icon appears as soon as a tray does.\n";
    const auto at = output.find(line);
    ASSERT_NE(at, std::string::npos) << output;
    EXPECT_EQ(output.find(line, at + 1), std::string::npos) << output;
    // Started up on the file store in the data folder, and the panel works.
    EXPECT_TRUE(std::filesystem::exists(dataFolder() / "captures.sqlite"));
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    app.panel().show();
    EXPECT_TRUE(app.panel().isVisible());
}
