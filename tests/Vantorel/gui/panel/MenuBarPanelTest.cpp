// The panel driven as a user would, on Qt's offscreen platform: typing,
// clearing, Return, reopening, the banner, and the list's paging.

#include "Vantorel/gui/panel/MenuBarPanel.h"

#include "Vantorel/gui/panel/CaptureListModel.h"
#include "tests/Vantorel/support/AppFixture.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/TemporaryDirectory.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace vantorel;
using test::AppFixture;

namespace {

// Fixture shared by every panel test; open() must run before the other helpers, since they all
// dereference state, panel or the widget pointers. The three widget pointers are not owned here:
// they point into the panel and go stale when open() replaces it.
class MenuBarPanelTest : public testing::Test, protected AppFixture {
protected:
    // Builds a fresh AppState from the seed, then the panel on it, and looks up the widgets by
    // object name. The journal is cleared last, so the reads made while showing the panel are not
    // counted by later storeCalls checks.
    void open(const std::vector<Capture>& seed) {
        state = makeState(seed);
        panel = std::make_unique<MenuBarPanel>(*state);
        panel->show();
        field = panel->findChild<QLineEdit*>("searchField");
        clear = panel->findChild<QToolButton*>("clearButton");
        list = panel->findChild<QListView*>("captureList");
        ASSERT_TRUE(field && clear && list);
        journal->clear();
    }

    // Types one key at a time as a user does, each search answered before
    // the next key.
    void type(const QString& text) {
        // Each character goes in as its own key click followed by a wait, so every keystroke
        // produces one search. Typing "alpha" therefore logs five searchPage calls, not one.
        for (const QChar c : text) {
            QTest::keyClicks(field, QString(c));
            waitForSearch();
        }
    }
    void press(Qt::Key key) {
        QTest::keyClick(field, key);
        waitForSearch();
    }
    // qWaitFor keeps processing events while it polls, so the panel's search can finish on the
    // event loop the test is blocking in.
    void waitForSearch() {
        // Bounded only so that a search that never answers ends the test.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !state->searching(); }, 120'000));
    }

    // Counts journal entries that start with the prefix; rfind at position 0 is a starts-with
    // test. "searchPage" matches every page read, while "searchPage paged after" matches only the
    // further-page reads for the query paged.
    int storeCalls(const std::string& prefix) const {
        return static_cast<int>(
            std::count_if(journal->begin(), journal->end(),
                          [&](const std::string& entry) { return entry.rfind(prefix, 0) == 0; }));
    }

    // Collects the model's ShownTextRole for every row in row order, so comparisons also check the
    // order the panel presents.
    std::vector<std::string> shownTexts() const {
        std::vector<std::string> texts;
        for (int row = 0; row < panel->model().rowCount(); ++row)
            texts.push_back(panel->model()
                                .data(panel->model().index(row), CaptureListModel::ShownTextRole)
                                .toString()
                                .toStdString());
        return texts;
    }

    // Takes the first QStackedWidget under the panel and compares its current page's object name,
    // so this assumes the panel has exactly one stacked widget.
    bool showsEmptyState() const {
        return panel->findChild<QStackedWidget*>()->currentWidget()->objectName() == "emptyState";
    }

    std::unique_ptr<AppState> state;
    std::unique_ptr<MenuBarPanel> panel;
    QLineEdit* field = nullptr;
    QToolButton* clear = nullptr;
    QListView* list = nullptr;
};

// Three captures with ascending first arguments; the recent list shows them in reverse, 3000 then
// 2000 then 1000, which is the order the tests below expect.
const std::vector<Capture> seed = {
    AppFixture::capture(1000, "alpha report"),
    AppFixture::capture(2000, "beta report"),
    AppFixture::capture(3000, "alpha memo"),
};

TEST_F(MenuBarPanelTest, TypingSearchesEveryEditAndDeletingSwitchesBackToTheRecentList) {
    open(seed);
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"alpha memo", "beta report", "alpha report"}));
    EXPECT_FALSE(clear->isVisible());

    // Five letters, five store searches: a, al, alp, alph and alpha each ask the store once.
    type("alpha");
    EXPECT_EQ(storeCalls("searchPage"), 5);
    EXPECT_EQ(state->searchQuery(), "alpha");
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"alpha memo", "alpha report"}));
    EXPECT_TRUE(clear->isVisible());

    // The first four deletions leave alph, alp, al and a, four more searches (5 + 4 = 9). The
    // fifth leaves the field empty, which needs no store call.
    for (int i = 0; i < 5; ++i)
        press(Qt::Key_Backspace);
    // The last deletion empties the results without asking the store.
    EXPECT_EQ(storeCalls("searchPage"), 9);
    EXPECT_TRUE(state->searchResults().empty());
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"alpha memo", "beta report", "alpha report"}));
    EXPECT_FALSE(clear->isVisible());
}

TEST_F(MenuBarPanelTest, TheClearButtonEmptiesTheFieldAndShowsTheRecentList) {
    open(seed);
    type("memo");
    ASSERT_EQ(shownTexts(), std::vector<std::string>{"alpha memo"});
    // Cleared so the check below proves the clear button reads nothing from the store: the recent
    // list it shows is already held by the state.
    journal->clear();
    QSignalSpy results(state.get(), &AppState::searchResultsChanged);
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_EQ(field->text(), "");
    EXPECT_FALSE(clear->isVisible());
    // Exactly one results change means clearing resets the search once, rather than once per
    // deleted character.
    EXPECT_EQ(results.count(), 1);
    EXPECT_TRUE(journal->empty());
    EXPECT_EQ(shownTexts().size(), 3u);
}

TEST_F(MenuBarPanelTest, ASpaceIsAQueryThatFindsNothing) {
    open(seed);
    type(" ");
    // A lone space is not trimmed to an empty query. It is searched like any text, so the clear
    // button appears and the empty state shows because nothing matches.
    EXPECT_EQ(storeCalls("searchPage"), 1);
    EXPECT_TRUE(clear->isVisible());
    EXPECT_TRUE(showsEmptyState());
}

TEST_F(MenuBarPanelTest, ReturnRunsTheSameSearchAgainAndPicksUpNewCaptures) {
    open(seed);
    type("report");
    ASSERT_EQ(shownTexts().size(), 2u);
    // Inserted straight into the store after the first search. Only a fresh search can show it,
    // and its larger first argument puts it at the top.
    Capture newer = AppFixture::capture(4000, "gamma report");
    store->insert(newer);
    press(Qt::Key_Return);
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"gamma report", "beta report", "alpha report"}));
}

TEST_F(MenuBarPanelTest, ReopeningKeepsQueryAndResultsAndReadsRecentsAndPermissionAgain) {
    open(seed);
    type("memo");
    // While hidden, the store gains a row and permission is withdrawn. Both must be read again
    // when the panel is shown.
    panel->hide();
    Capture newer = AppFixture::capture(4000, "delta memo");
    store->insert(newer);
    permitted = false;
    journal->clear();
    panel->show();
    // Reopening reads the recent list once (four rows now) but does not repeat the search. That is
    // why the shown results still hold only alpha memo although delta memo now matches too.
    EXPECT_EQ(storeCalls("fetchRecent 50"), 1);
    EXPECT_EQ(storeCalls("searchPage"), 0);
    EXPECT_EQ(field->text(), "memo");
    EXPECT_EQ(shownTexts(), std::vector<std::string>{"alpha memo"});
    EXPECT_EQ(state->recentCaptures().size(), 4u);
    EXPECT_TRUE(panel->findChild<QWidget*>("permissionBanner")->isVisible());
}

TEST_F(MenuBarPanelTest, TheBannerShowsOnlyWithoutPermissionAndPushesTheRestDown) {
    permitted = false;
    open(seed);
    auto* banner = panel->findChild<QWidget*>("permissionBanner");
    auto* bar = panel->findChild<QWidget*>("searchBar");
    ASSERT_TRUE(banner->isVisible());
    // The search bar's top in panel coordinates must lie below the banner, proving the banner
    // takes layout space instead of overlapping. The panel's size stays 400x500 with or without
    // it.
    const int barWithBanner = bar->mapTo(panel.get(), QPoint(0, 0)).y();
    EXPECT_GT(barWithBanner, banner->height());
    EXPECT_EQ(panel->size(), QSize(400, 500));

    QSignalSpy willChange(state.get(), &AppState::objectWillChange);
    permitted = true;
    panel->hide();
    panel->show();
    EXPECT_FALSE(banner->isVisible());
    // Activating the layout applies the hidden banner's removal before the bar's position is read.
    // Without the banner, the bar sits at the top margin, y = 8.
    panel->layout()->activate();
    EXPECT_EQ(bar->mapTo(panel.get(), QPoint(0, 0)).y(), 8);
    EXPECT_EQ(panel->size(), QSize(400, 500));
    EXPECT_EQ(willChange.count(), 2); // the permission and the recent list
}

TEST_F(MenuBarPanelTest, TheBannerOpensTheDesktopsSettingsOrSaysWhatToDo) {
    permitted = false;
    // Each case sets which programs count as installed. The expected button visibility, detail
    // text and started commands follow from that list.
    const struct {
        QStringList installed;
        bool button;
        const char* detail;
        QStringList started;
    } cases[] = {
        {{"gnome-control-center"},
         true,
         "Captures will not run until granted.",
         {"gnome-control-center privacy"}},
        {{},
         false,
         "Captures will not run until granted. Allow screenshots for Vantorel in your desktop's settings.",
         {}},
    };
    // Each pass reopens the panel so the installed list is read afresh. started is cleared first
    // so a case only sees its own launches.
    for (const auto& c : cases) {
        installed = c.installed;
        started.clear();
        open(seed);
        auto* button = panel->findChild<QPushButton*>("openPrivacySettingsButton");
        EXPECT_EQ(button->isVisible(), c.button) << c.detail;
        EXPECT_EQ(panel->findChild<QLabel*>("permissionDetail")->text(), c.detail);
        // Clicked only when shown. With no settings program installed, the expected started list
        // stays empty.
        if (c.button)
            QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(started, c.started) << c.detail;
    }
}

TEST_F(MenuBarPanelTest, EscapeClosesAndTheFooterAsksForSettingsAndQuit) {
    open(seed);
    QSignalSpy settings(panel.get(), &MenuBarPanel::settingsRequested);
    QSignalSpy quit(panel.get(), &MenuBarPanel::quitRequested);
    QTest::mouseClick(panel->findChild<QPushButton*>("settingsButton"), Qt::LeftButton);
    QTest::mouseClick(panel->findChild<QPushButton*>("quitButton"), Qt::LeftButton);
    EXPECT_EQ(settings.count(), 1);
    EXPECT_EQ(quit.count(), 1);
    // Escape goes to the search field, which has focus, and must still close the whole panel.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(MenuBarPanelTest, AnEmptyStoreShowsTheEmptyState) {
    // With no captures, both the recent list and any search show the empty state.
    open({});
    EXPECT_TRUE(showsEmptyState());
    type("anything");
    EXPECT_TRUE(showsEmptyState());
}

TEST_F(MenuBarPanelTest, TheListReadsFurtherPagesAsTheUserScrolls) {
    std::vector<Capture> many;
    for (int i = 0; i < 250; ++i)
        many.push_back(AppFixture::capture(1000 + i, "paged row " + std::to_string(i)));
    open(many);
    type("paged");
    // Only the first page of 100 rows is loaded by the search itself.
    EXPECT_EQ(panel->model().rowCount(), 100);
    // Scrolled to the end, the view asks the model for more, a page a time.
    for (int i = 0; i < 10 && panel->model().canFetchMore({}); ++i) {
        list->scrollToBottom();
        QCoreApplication::processEvents();
        waitForSearch();
    }
    EXPECT_EQ(panel->model().rowCount(), 250);
    // The paged rows, joined, must equal one unpaged search over the same store.
    EXPECT_EQ(state->searchResults(), state->db().search("paged"));
    EXPECT_EQ(storeCalls("searchPage paged after"), 2);
}

// The desktop's file manager as the panel meets it on the session bus: it
// answers ShowItems and keeps the files it was asked to show.
class FileManagerStandIn final : public QDBusVirtualObject {
public:
    std::vector<QStringList> shown;

    // Only ShowItems is answered; returning false leaves other calls unhandled. The first argument
    // is kept as the list of URIs, and an empty reply lets the caller's call complete.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QLatin1String("ShowItems"))
            return false;
        shown.push_back(message.arguments().value(0).toStringList());
        connection.send(message.createReply());
        return true;
    }
    // No introspection data is offered; callers reach ShowItems without it.
    QString introspect(const QString&) const override { return {}; }
};

// The panel with the session bus of its own, the file manager on it, and a
// data folder other than the environment's.
class PanelOpeningFilesTest : public MenuBarPanelTest {
protected:
    // One private bus for the whole suite. The app's session connection is made at first use and
    // kept, so the bus must exist before any test runs.
    static void SetUpTestSuite() {
        bus = new test::PrivateSessionBus(test::PrivateSessionBus::Keyring::none);
        // The app's connection is made at its first use, from this.
        useBus = new test::UseSessionBus(bus->address());
    }
    static void TearDownTestSuite() {
        // The named connection is dropped before the bus it points at is deleted; useBus goes
        // before bus for the same reason.
        QDBusConnection::disconnectFromBus(QStringLiteral("fileManager"));
        delete useBus;
        delete bus;
    }

    // Runs for each test because fileManager is a per-test member. connectToBus with an existing
    // name returns that connection, so every test reuses "fileManager".
    void SetUp() override {
        auto connection = QDBusConnection::connectToBus(QString::fromStdString(bus->address()),
                                                        QStringLiteral("fileManager"));
        ASSERT_TRUE(connection.isConnected());
        ASSERT_TRUE(
            connection.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager));
        ASSERT_TRUE(connection.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    }
    // Unregistering here lets the next test register its own fileManager at the same path and
    // service name.
    void TearDown() override {
        auto connection = QDBusConnection(QStringLiteral("fileManager"));
        connection.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        connection.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    }

    // Unlike open(), this gives the state a real data folder inside the temporary directory.
    // Capture image paths are resolved against it when a row is opened.
    void openInFolder(const std::vector<Capture>& rows) {
        AppState::Dependencies d;
        state = nullptr;
        d.makeSettings = [] {
            return std::make_unique<AppSettings>(std::make_shared<PreferencesStore>(configFolder() / "suite"),
                                                 std::make_shared<test::NoCredentials>());
        };
        d.dataFolder = folder / "data";
        // rows is captured by value, so the store can be filled whenever the state opens it. The
        // opened store logs into the shared journal and store keeps a non-owning pointer to it.
        d.openStore = [this, rows](const std::optional<std::string>&) -> std::unique_ptr<DatabaseManaging> {
            auto opened = std::make_unique<test::JournaledStore>(journal);
            store = opened.get();
            for (auto capture : rows)
                opened->insert(capture);
            return opened;
        };
        // Permission is always granted, so no banner moves the list.
        d.screenPermission = [] { return true; };
        state = std::make_unique<AppState>(std::move(d));
        panel = std::make_unique<MenuBarPanel>(*state);
        panel->show();
        // Makes the panel the active window, so focus and key clicks reach its widgets on the
        // offscreen platform.
        QApplication::setActiveWindow(panel.get());
        field = panel->findChild<QLineEdit*>("searchField");
        clear = panel->findChild<QToolButton*>("clearButton");
        list = panel->findChild<QListView*>("captureList");
        field->setFocus();
    }

    // The files the file manager was asked to show, waited for.
    QStringList nextShown() {
        // Returns an empty list on timeout, which then fails the caller's comparison instead of
        // hanging.
        const std::size_t before = fileManager.shown.size();
        // Bounded only so that a call that never comes ends the test.
        if (!QTest::qWaitFor([&] { return fileManager.shown.size() > before; }, 60'000))
            return {};
        return fileManager.shown.back();
    }

    // Joins the data folder with the capture's relative image path and turns the result into a
    // file URL, matching what the panel sends.
    QString uriOf(const Capture& capture) const {
        return QUrl::fromLocalFile(QString::fromStdString((folder / "data" / capture.imagePath).string()))
            .toString();
    }

    static inline test::PrivateSessionBus* bus = nullptr;
    static inline test::UseSessionBus* useBus = nullptr;
    test::TemporaryDirectory folder;
    FileManagerStandIn fileManager;
};

TEST_F(PanelOpeningFilesTest, AClickReturnEnterSpaceAndTheRowsActionShowTheRowsFileUnderTheDataFolder) {
    openInFolder(seed);
    const auto& rows = state->recentCaptures();
    ASSERT_EQ(rows.size(), 3u);
    // A click: the stored path is relative, the file manager gets the file.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(panel->model().index(2)).center());
    EXPECT_EQ(nextShown(), QStringList{uriOf(rows[2])});

    // Tab reaches the list (the hidden clear button is skipped) on its first
    // row; the arrows move the current row.
    list->setCurrentIndex({});
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Tab);
    ASSERT_TRUE(list->hasFocus());
    EXPECT_EQ(list->currentIndex().row(), 0);
    const struct {
        Qt::Key key;
        int row;
    } keys[] = {{Qt::Key_Return, 0}, {Qt::Key_Enter, 1}, {Qt::Key_Space, 2}};
    for (const auto& k : keys) {
        list->setCurrentIndex(panel->model().index(k.row));
        QTest::keyClick(list, k.key);
        EXPECT_EQ(nextShown(), QStringList{uriOf(rows[static_cast<std::size_t>(k.row)])}) << k.key;
    }

    // A screen reader's action on a row.
    QAccessibleInterface* listing = QAccessible::queryAccessibleInterface(list);
    ASSERT_TRUE(listing);
    QAccessibleInterface* cell = nullptr;
    for (int i = 0; i < listing->childCount() && !cell; ++i)
        if (listing->child(i)->text(QAccessible::Name).contains("beta report"))
            cell = listing->child(i);
    ASSERT_TRUE(cell && cell->actionInterface());
    ASSERT_FALSE(cell->actionInterface()->actionNames().isEmpty());
    // Runs the first action the accessible cell offers, as a screen reader would.
    cell->actionInterface()->doAction(cell->actionInterface()->actionNames().constFirst());
    EXPECT_EQ(nextShown(), QStringList{uriOf(rows[1])});
    QCoreApplication::processEvents();
    // Opening a row through its action must leave nothing selected once pending events are
    // handled.
    EXPECT_FALSE(list->selectionModel()->hasSelection());
}

TEST_F(PanelOpeningFilesTest, TheKeyboardsRowIsDrawnAndTheClearButtonIsReachedByTab) {
    openInFolder(seed);
    const QRect second = list->visualRect(panel->model().index(1));
    // Counts pixels in the second row's rectangle whose red, green and blue differ from the
    // palette's Highlight colour by less than 40 in total.
    const auto accentInRow = [&] {
        const QImage image = list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QColor accent = list->palette().color(QPalette::Highlight);
        int count = 0;
        for (int y = second.top(); y <= second.bottom(); ++y)
            for (int x = second.left(); x <= second.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                count += std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) +
                                     std::abs(c.blue() - accent.blue()) <
                                 40
                             ? 1
                             : 0;
            }
        return count;
    };
    const int unfocused = accentInRow();
    QTest::keyClick(field, Qt::Key_Tab);
    list->setCurrentIndex(panel->model().index(1));
    // With the list focused and the row current, the row must gain more than two row-widths' worth
    // of accent pixels over the unfocused drawing.
    EXPECT_GT(accentInRow(), unfocused + 2 * second.width());

    // Typing shows the clear button, so Tab from the field now reaches it before the list. Space
    // on it empties the field and returns focus there.
    type("memo");
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_TRUE(clear->hasFocus());
    QTest::keyClick(clear, Qt::Key_Space);
    EXPECT_EQ(field->text(), "");
    EXPECT_TRUE(field->hasFocus());
}

TEST_F(MenuBarPanelTest, EveryNewResultSetStartsAtTheTop) {
    std::vector<Capture> many;
    for (int i = 0; i < 250; ++i)
        many.push_back(AppFixture::capture(1000 + i, "paged row " + std::to_string(i)));
    open(many);
    const struct {
        const char* step;
        std::function<void()> act;
    } steps[] = {
        {"a new query", [&] { type("paged"); }},
        {"a longer query", [&] { type(" row"); }},
        {"the clear button", [&] { QTest::mouseClick(clear, Qt::LeftButton); }},
        {"Return", [&] { press(Qt::Key_Return); }},
        {"reopening",
         [&] {
             panel->hide();
             panel->show();
         }},
    };
    // Each step starts scrolled halfway down. It must land back at the top, which the assertion
    // first proves is a real change. The steps run in order: "paged" then " row" builds the query
    // "paged row".
    for (const auto& step : steps) {
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
        ASSERT_GT(list->verticalScrollBar()->value(), 0) << step.step;
        step.act();
        QCoreApplication::processEvents();
        EXPECT_EQ(list->verticalScrollBar()->value(), 0) << step.step;
    }
}

TEST_F(MenuBarPanelTest, OneKeystrokeIsOneReset) {
    open(seed);
    QSignalSpy resets(&panel->model(), &QAbstractItemModel::modelReset);
    const struct {
        std::function<void()> act;
        const char* what;
    } keys[] = {
        {[&] { type("a"); }, "first letter"},
        {[&] { type("l"); }, "second letter"},
        {[&] { press(Qt::Key_Backspace); }, "deletion"},
        {[&] { press(Qt::Key_Backspace); }, "emptied"},
    };
    for (const auto& key : keys) {
        // Each keystroke must reset the model exactly once, including the deletion that empties
        // the field and switches back to the recent list.
        resets.clear();
        key.act();
        EXPECT_EQ(resets.count(), 1) << key.what;
    }
}

} // namespace
