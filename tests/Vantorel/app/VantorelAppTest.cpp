// The app object on the real platform pieces, in the private home: on Qt's
// offscreen platform there is no tray, as on a bare GNOME desktop.

#include "Vantorel/app/VantorelApp.h"

#include "Vantorel/gui/panel/MenuBarPanel.h"
#include "Vantorel/state/AppState.h"
#include "VantorelShared/settings/AppSettings.h"
#include "VantorelShared/settings/PreferencesStore.h"
#include "VantorelShared/system/StandardPaths.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace vantorel;

TEST(VantorelAppTest, SaysOnceThatTheDesktopShowsNoTrayAndKeepsRunning) {
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    // Preferences an older version left readable by others.
    const auto preferences = PreferencesStore::suiteFolder(AppSettings::defaultSuiteName);
    PreferencesStore(preferences).setValue("captureInterval", std::int64_t{30});
    ::chmod(preferences.c_str(), 0755);
    ::chmod((preferences / "preferences.json").c_str(), 0644);
    testing::internal::CaptureStderr();
    VantorelApp app;
    // Qt's offscreen platform adds warnings of its own.
    const std::string output = testing::internal::GetCapturedStderr();
    const std::string line =
        "Vantorel: this desktop shows no tray icons; the icon appears as soon as a tray does.\n";
    const auto at = output.find(line);
    ASSERT_NE(at, std::string::npos) << output;
    EXPECT_EQ(output.find(line, at + 1), std::string::npos) << output;
    // Private from the start, before any settings write.
    const auto mode = [](const std::filesystem::path& path) {
        struct stat status {};
        ::stat(path.c_str(), &status);
        return status.st_mode & 07777;
    };
    EXPECT_EQ(mode(preferences), 0700u);
    EXPECT_EQ(mode(preferences / "preferences.json"), 0600u);
    // Started up on the file store in the data folder, and the panel works.
    EXPECT_TRUE(std::filesystem::exists(dataFolder() / "captures.sqlite"));
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    app.panel().show();
    EXPECT_TRUE(app.panel().isVisible());
}
