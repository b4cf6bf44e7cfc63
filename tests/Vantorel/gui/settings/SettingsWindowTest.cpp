// The window as a whole: its tabs, their order and size, one setting shown
// in two tabs, and a picture of every tab for a person to look at.

#include "Vantorel/gui/settings/SettingsWindow.h"

#include "Vantorel/qt/ImportJob.h"
#include "Vantorel/state/AppState.h"
#include "VantorelShared/settings/PreferencesStore.h"
#include "VantorelShared/store/DatabaseManager.h"
#include "tests/Vantorel/support/AppFixture.h"
#include "tests/Vantorel/support/FakeDisplayListing.h"
#include "tests/Vantorel/support/SettingsFixture.h"
#include "tests/support/MemoryCredentialStore.h"
#include "tests/support/RawSqlite.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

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

TEST(SettingsWindowTest, ALongPrivacyListScrollsAndTheWindowFollowsThePageShown) {
    WindowFixture f;
    f.window->showOrRaise();
    QApplication::processEvents(); // the display rows show from the event loop
    f.window->tabs().setCurrentIndex(1);
    QApplication::processEvents();
    const int searchHeight = f.window->height();
    f.window->tabs().setCurrentIndex(0);
    QApplication::processEvents();
    const int generalHeight = f.window->height();
    EXPECT_LT(searchHeight, generalHeight) << "the Search page is shorter";

    std::vector<std::string> many;
    for (int i = 0; i < 40; ++i)
        many.push_back("org.example.App" + std::to_string(i));
    f.settings.setExcludedBundleIDs(many);
    f.window->tabs().setCurrentIndex(2);
    QApplication::processEvents();
    const int available = f.window->screen()->availableGeometry().height();
    EXPECT_LE(f.window->height(), available);
    auto* field = f.page("Privacy")->findChild<QLineEdit*>("newBundleID");
    const QRect fieldInWindow(field->mapTo(f.window.get(), QPoint(0, 0)), field->size());
    EXPECT_TRUE(f.window->rect().contains(fieldInWindow)) << "the add field stays in the window";
    EXPECT_LT(f.window->height(), 40 * field->height()) << "the list scrolls";

    const char* binary = std::getenv("VANTOREL_BINARY_DIR");
    const QDir folder(QString::fromLocal8Bit(binary ? binary : ".") + QStringLiteral("/screenshots"));
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
    EXPECT_TRUE(f.window->grab().save(folder.filePath(QStringLiteral("settings-privacy-40.png"))));

    f.window->tabs().setCurrentIndex(0);
    QApplication::processEvents();
    EXPECT_EQ(f.window->height(), generalHeight) << "General is as tall as at the first opening";
}

TEST(SettingsWindowTest, ATabBarThatNeedsMoreRoomWidensTheWindowAndEveryTextStaysWhole) {
    const QFont normal = QApplication::font();
    for (const double scale : {1.0, 1.25, 1.5}) {
        SCOPED_TRACE(scale);
        QFont larger = normal;
        larger.setPointSizeF(normal.pointSizeF() * scale);
        QApplication::setFont(larger);
        {
            WindowFixture f;
            f.settings.setClaudeEnabled(true);
            f.window->showOrRaise();
            QTabWidget& tabs = f.window->tabs();
            QTabBar* bar = tabs.tabBar();
            for (int i = 0; i < tabs.count(); ++i) {
                tabs.setCurrentIndex(i);
                QApplication::processEvents();
                EXPECT_GE(f.window->width(), 520);
                EXPECT_LE(bar->tabRect(tabs.count() - 1).right(), bar->width())
                    << "no tab behind scroll arrows";
                EXPECT_GE(bar->tabRect(i).width(),
                          bar->fontMetrics().horizontalAdvance(tabs.tabText(i)) + bar->iconSize().width())
                    << tabs.tabText(i).toStdString();
                for (QLabel* label : tabs.currentWidget()->findChildren<QLabel*>()) {
                    if (!label->isVisible() || label->text().isEmpty() ||
                        label->objectName() == "archiveSource")
                        continue;
                    if (label->wordWrap())
                        EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                            << label->text().toStdString();
                    else
                        EXPECT_GE(label->width(), label->minimumSizeHint().width())
                            << label->text().toStdString();
                }
            }
        }
        QApplication::setFont(normal);
    }
}

TEST(SettingsWindowTest, AFailedStoreIsToldInTheWindowAndTheFieldKeepsItsText) {
    test::TemporaryDirectory root;
    std::ofstream(root / "blocked") << "a file where the suite's folder should be";
    AppSettings settings(std::make_shared<PreferencesStore>(root / "blocked"),
                         std::make_shared<test::MemoryCredentialStore>());
    test::FakeDisplayListing displays;
    auto db = std::make_shared<DatabaseManager>(std::nullopt);
    ImportJob job{db, [] {}};
    SettingsWindow window(settings, *db, root / "data", displays, job);
    window.showOrRaise();
    auto* line = window.findChild<QLabel*>("storeFailure");
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->isVisible());

    testing::internal::CaptureStderr();
    window.findChild<QCheckBox*>("generalOcr")->click();
    EXPECT_TRUE(line->isVisible());
    EXPECT_TRUE(line->text().startsWith("The setting was not saved. ")) << line->text().toStdString();
    EXPECT_TRUE(line->text().endsWith(".")) << line->text().toStdString();
    EXPECT_TRUE(line->text().contains(QString::fromStdString((root / "blocked").string())));
    EXPECT_TRUE(window.findChild<QCheckBox*>("generalOcr")->isChecked()) << "the switch shows what is stored";

    window.tabs().setCurrentIndex(2);
    auto* field = window.findChild<QLineEdit*>("newBundleID");
    field->insert("org.example.Kept");
    window.findChild<QPushButton*>("addBundleID")->click();
    EXPECT_EQ(field->text(), "org.example.Kept") << "nothing was stored: the text stays for another try";
    EXPECT_TRUE(line->isVisible());
    (void)testing::internal::GetCapturedStderr();

    // Once the folder can be written, the next store takes the line away.
    std::filesystem::remove(root / "blocked");
    window.findChild<QPushButton*>("addBundleID")->click();
    EXPECT_EQ(settings.excludedBundleIDs(), std::vector<std::string>{"org.example.Kept"});
    EXPECT_EQ(field->text(), "");
    EXPECT_FALSE(line->isVisible());
}

TEST(SettingsWindowTest, AWheelOverTheRetentionPickerChangesNothingUnlessItHasTheFocus) {
    WindowFixture f;
    f.window->showOrRaise();
    f.window->tabs().setCurrentIndex(3);
    auto* retention = f.window->findChild<QComboBox*>("retention");
    ASSERT_EQ(retention->currentText(), "Forever");
    const auto wheel = [&] {
        const QPointF at = retention->rect().center();
        QWheelEvent event(at, retention->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(retention, &event);
    };
    wheel();
    wheel();
    EXPECT_EQ(f.settings.retentionDays(), std::nullopt);
    EXPECT_EQ(retention->currentText(), "Forever");
    EXPECT_FALSE(retention->hasFocus());
}

// A screen reader reads out an alert as it comes on screen; Qt tells it
// (ObjectShow) whenever the widget is shown.
class ShowCounter final : public QObject {
public:
    int shown = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show)
            ++shown;
        return false;
    }
};

TEST(SettingsWindowTest, AScreenReaderFindsAFrameAndTheLinesThatAppear) {
    WindowFixture f;
    f.window->showOrRaise();
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(f.window.get());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Name), "Vantorel Settings");

    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(f.window->tabs().tabBar());
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->childCount(), 6);
    for (const int current : {0, 4}) {
        f.window->tabs().setCurrentIndex(current);
        for (int i = 0; i < bar->childCount(); ++i) {
            QAccessibleInterface* tab = bar->child(i);
            EXPECT_EQ(tab->role(), QAccessible::PageTab);
            EXPECT_EQ(tab->text(QAccessible::Name), f.window->tabs().tabText(i));
            EXPECT_EQ(tab->state().selected, i == current) << i;
            EXPECT_EQ(bar->indexOfChild(tab), i);
        }
    }
    bar->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(f.window->tabs().currentIndex(), 2);

    // The key refusal appears as an alert, every time.
    f.window->tabs().setCurrentIndex(4);
    f.settings.setClaudeEnabled(true);
    QApplication::processEvents();
    f.credentials->failing = true;
    auto* field = f.window->findChild<QLineEdit*>("apiKeyInput");
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->isEnabled(); }, 60000));
    auto* refusal = f.window->findChild<QLabel*>("apiKeyNotSaved");
    ShowCounter refusalShown;
    refusal->installEventFilter(&refusalShown);
    for (const char* key : {"sk-ant-refused", "sk-ant-refused-again"}) {
        field->setText(key);
        const int before = refusalShown.shown;
        f.window->findChild<QPushButton*>("saveAPIKey")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return refusalShown.shown > before; }, 60000)) << key;
        EXPECT_TRUE(refusal->isVisible());
    }
    QAccessibleInterface* alert = QAccessible::queryAccessibleInterface(refusal);
    EXPECT_EQ(alert->role(), QAccessible::AlertMessage);
    EXPECT_EQ(alert->text(QAccessible::Name), refusal->text());

    // So does the import's result line.
    f.window->tabs().setCurrentIndex(3);
    f.settings.setArchiveSourcePath(f.root / "no-archive");
    auto* result = f.window->findChild<QLabel*>("importResult");
    ShowCounter resultShown;
    result->installEventFilter(&resultShown);
    f.window->findChild<QPushButton*>("importArchive")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return resultShown.shown > 0; }, 60000));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(result)->role(), QAccessible::AlertMessage);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(result)->text(QAccessible::Name), result->text());
}

TEST(SettingsWindowTest, TheKeyboardGoesThroughTheExcludedAppsInTheirOrderThenTheAddField) {
    WindowFixture f;
    f.settings.setExcludedBundleIDs({"a.One", "b.Two", "c.Three"});
    f.window->showOrRaise();
    f.window->tabs().setCurrentIndex(2);
    QApplication::processEvents();
    QWidget* page = f.page("Privacy");
    std::vector<std::string> order;
    QWidget* at = page->findChild<QToolButton*>("removeBundleID");
    ASSERT_NE(at, nullptr);
    at = at->previousInFocusChain();
    for (int i = 0; i < 5; ++i) {
        at = at->nextInFocusChain();
        while (at->focusPolicy() == Qt::NoFocus || !at->isVisible())
            at = at->nextInFocusChain();
        order.push_back(at->accessibleName().toStdString());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Remove a.One", "Remove b.Two", "Remove c.Three",
                                               "Application identifier to exclude", "Add"}));
}
