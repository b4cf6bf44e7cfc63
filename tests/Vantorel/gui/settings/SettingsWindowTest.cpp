// The window as a whole: its tabs, their order and size, one setting shown
// in two tabs, and a picture of every tab for a person to look at.

#include "Vantorel/gui/settings/SettingsWindow.h"

#include "Vantorel/app/AppState.h"
#include "Vantorel/qt/ImportJob.h"
#include "VantorelShared/store/DatabaseManager.h"
#include "tests/Vantorel/support/AppFixture.h"
#include "tests/Vantorel/support/FakeDisplayListing.h"
#include "tests/Vantorel/support/SettingsFixture.h"
#include "tests/support/RawSqlite.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

using namespace vantorel;

namespace {

struct WindowFixture : test::SettingsFixture {
    test::FakeDisplayListing displays;
    std::shared_ptr<DatabaseManager> db = std::make_shared<DatabaseManager>(std::nullopt);
    ImportJob job{db, [] {}};
    std::unique_ptr<SettingsWindow> window;

    WindowFixture() {
        displays.list = test::FakeDisplayListing::monitors(2);
        window = std::make_unique<SettingsWindow>(settings, *db, root / "data", displays, job);
    }

    QWidget* page(const char* title) const {
        QTabWidget& tabs = window->tabs();
        for (int i = 0; i < tabs.count(); ++i)
            if (tabs.tabText(i) == QLatin1String(title))
                return tabs.widget(i);
        return nullptr;
    }
};

} // namespace

TEST(SettingsWindowTest, SixTabsInOrderEachWithAnIconOpeningOnGeneral) {
    WindowFixture f;
    f.window->showOrRaise();
    QTabWidget& tabs = f.window->tabs();
    const QStringList expected = {"General", "Search", "Privacy", "Storage", "AI", "About"};
    ASSERT_EQ(tabs.count(), expected.size());
    for (int i = 0; i < tabs.count(); ++i) {
        EXPECT_EQ(tabs.tabText(i), expected[i]);
        EXPECT_FALSE(tabs.tabIcon(i).isNull()) << expected[i].toStdString();
    }
    EXPECT_EQ(tabs.currentIndex(), 0);

    // Reopened after closing: General again; raised while open: as it was.
    tabs.setCurrentIndex(3);
    f.window->showOrRaise();
    EXPECT_EQ(tabs.currentIndex(), 3);
    f.window->close();
    f.window->showOrRaise();
    EXPECT_EQ(tabs.currentIndex(), 0);
}

TEST(SettingsWindowTest, TheTabsAre480WideInsideTwentyOfPaddingWhicheverIsShown) {
    WindowFixture f;
    f.window->showOrRaise();
    QTabWidget& tabs = f.window->tabs();
    for (int i = 0; i < tabs.count(); ++i) {
        tabs.setCurrentIndex(i);
        QApplication::processEvents();
        EXPECT_EQ(tabs.width(), SettingsWindow::contentWidth) << i;
        EXPECT_EQ(tabs.x(), SettingsWindow::padding);
        EXPECT_EQ(tabs.y(), SettingsWindow::padding);
        EXPECT_EQ(f.window->width(), 520) << i;
        EXPECT_EQ(f.window->height(), tabs.height() + 2 * SettingsWindow::padding) << i;
    }
}

TEST(SettingsWindowTest, TheKeyboardReachesEveryTabInOrder) {
    WindowFixture f;
    f.window->showOrRaise();
    QTabWidget& tabs = f.window->tabs();
    QTabBar* bar = tabs.tabBar();
    bar->setFocus();
    for (int i = 1; i < tabs.count(); ++i) {
        QTest::keyClick(bar, Qt::Key_Right);
        EXPECT_EQ(tabs.currentIndex(), i);
    }
    QTest::keyClick(bar, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(tabs.currentIndex(), 0) << "Ctrl+Tab wraps round to General";
}

TEST(SettingsWindowTest, TheOcrSwitchShowsAtOnceInTheOtherTab) {
    WindowFixture f;
    f.window->showOrRaise();
    auto* general = f.page("General")->findChild<QCheckBox*>("generalOcr");
    auto* search = f.page("Search")->findChild<QCheckBox*>("searchOcr");
    ASSERT_TRUE(general && search);
    EXPECT_TRUE(general->isChecked());
    EXPECT_TRUE(search->isChecked());

    f.window->tabs().setCurrentIndex(1);
    search->click();
    EXPECT_FALSE(f.settings.ocrEnabled());
    EXPECT_FALSE(general->isChecked());

    f.window->tabs().setCurrentIndex(0);
    general->click();
    EXPECT_TRUE(f.settings.ocrEnabled());
    EXPECT_TRUE(search->isChecked());
}

// Pictures of every tab, in the build folder, for a person to look at:
// alignment, clipping, contrast and empty states show there and nowhere else.
TEST(SettingsWindowTest, EveryTabRendersToAPicture) {
    WindowFixture f;
    f.settings.setExcludedBundleIDs({"org.keepassxc.KeePassXC", "com.example.Banking"});
    f.settings.setClaudeEnabled(true);
    f.window->showOrRaise();
    const char* binary = std::getenv("VANTOREL_BINARY_DIR");
    const QDir folder(QString::fromLocal8Bit(binary ? binary : ".") + QStringLiteral("/screenshots"));
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
    QTabWidget& tabs = f.window->tabs();
    for (int i = 0; i < tabs.count(); ++i) {
        tabs.setCurrentIndex(i);
        QTest::qWait(50); // the disk walk's figure arrives through the event loop
        const QString file =
            folder.filePath(QStringLiteral("settings-%1-%2.png").arg(i + 1).arg(tabs.tabText(i)));
        const QImage picture = f.window->grab().toImage();
        EXPECT_EQ(picture.width(), 520);
        EXPECT_TRUE(picture.save(file)) << file.toStdString();
    }
}

TEST(SettingsWindowTest, OnTheAppStateAnImportReadsTheRecentListAgain) {
    test::AppFixture app;
    auto state = app.makeState({test::AppFixture::capture(1700000000, "seed")});
    test::FakeDisplayListing displays;
    auto window = std::make_unique<SettingsWindow>(*state, displays);
    const auto archive = dataFolder().parent_path() / "archive";
    test::makeOrvendelArchive(archive, "CREATE TABLE ocrresults(imagetimestamp, imagepath, imagetext);"
                                       "INSERT INTO ocrresults VALUES(1800000000, 'a.png', 'imported');");
    state->settings().setArchiveSourcePath(archive);
    window->showOrRaise();
    window->tabs().setCurrentIndex(3);
    ASSERT_EQ(state->recentCaptures().size(), 1u);

    window->findChild<QPushButton*>("importArchive")->click();
    window->close(); // the run goes on without the window on screen
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->recentCaptures().size() == 2; }, 10000));
    EXPECT_EQ(state->recentCaptures().front().ocrText, "imported");
}
