// The panel driven as a user would, on Qt's offscreen platform: typing,
// clearing, Return, reopening, the banner, and the list's paging.

#include "Vantorel/gui/panel/MenuBarPanel.h"

#include "Vantorel/gui/panel/CaptureListModel.h"
#include "tests/Vantorel/support/AppFixture.h"

#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace vantorel;
using test::AppFixture;

namespace {

class MenuBarPanelTest : public testing::Test, protected AppFixture {
protected:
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
        for (const QChar c : text) {
            QTest::keyClicks(field, QString(c));
            waitForSearch();
        }
    }
    void press(Qt::Key key) {
        QTest::keyClick(field, key);
        waitForSearch();
    }
    void waitForSearch() {
        // Bounded only so that a search that never answers ends the test.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !state->searching(); }, 120'000));
    }

    int storeCalls(const std::string& prefix) const {
        return static_cast<int>(
            std::count_if(journal->begin(), journal->end(),
                          [&](const std::string& entry) { return entry.rfind(prefix, 0) == 0; }));
    }

    std::vector<std::string> shownTexts() const {
        std::vector<std::string> texts;
        for (int row = 0; row < panel->model().rowCount(); ++row)
            texts.push_back(panel->model()
                                .data(panel->model().index(row), CaptureListModel::ShownTextRole)
                                .toString()
                                .toStdString());
        return texts;
    }

    bool showsEmptyState() const {
        return panel->findChild<QStackedWidget*>()->currentWidget()->objectName() == "emptyState";
    }

    std::unique_ptr<AppState> state;
    std::unique_ptr<MenuBarPanel> panel;
    QLineEdit* field = nullptr;
    QToolButton* clear = nullptr;
    QListView* list = nullptr;
};

const std::vector<Capture> seed = {
    AppFixture::capture(1000, "alpha report"),
    AppFixture::capture(2000, "beta report"),
    AppFixture::capture(3000, "alpha memo"),
};

TEST_F(MenuBarPanelTest, TypingSearchesEveryEditAndDeletingSwitchesBackToTheRecentList) {
    open(seed);
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"alpha memo", "beta report", "alpha report"}));
    EXPECT_FALSE(clear->isVisible());

    type("alpha");
    EXPECT_EQ(storeCalls("searchPage"), 5);
    EXPECT_EQ(state->searchQuery(), "alpha");
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"alpha memo", "alpha report"}));
    EXPECT_TRUE(clear->isVisible());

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
    journal->clear();
    QSignalSpy results(state.get(), &AppState::searchResultsChanged);
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_EQ(field->text(), "");
    EXPECT_FALSE(clear->isVisible());
    EXPECT_EQ(results.count(), 1);
    EXPECT_TRUE(journal->empty());
    EXPECT_EQ(shownTexts().size(), 3u);
}

TEST_F(MenuBarPanelTest, ASpaceIsAQueryThatFindsNothing) {
    open(seed);
    type(" ");
    EXPECT_EQ(storeCalls("searchPage"), 1);
    EXPECT_TRUE(clear->isVisible());
    EXPECT_TRUE(showsEmptyState());
}

TEST_F(MenuBarPanelTest, ReturnRunsTheSameSearchAgainAndPicksUpNewCaptures) {
    open(seed);
    type("report");
    ASSERT_EQ(shownTexts().size(), 2u);
    Capture newer = AppFixture::capture(4000, "gamma report");
    store->insert(newer);
    press(Qt::Key_Return);
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"gamma report", "beta report", "alpha report"}));
}

TEST_F(MenuBarPanelTest, ReopeningKeepsQueryAndResultsAndReadsRecentsAndPermissionAgain) {
    open(seed);
    type("memo");
    panel->hide();
    Capture newer = AppFixture::capture(4000, "delta memo");
    store->insert(newer);
    permitted = false;
    journal->clear();
    panel->show();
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
    const int barWithBanner = bar->mapTo(panel.get(), QPoint(0, 0)).y();
    EXPECT_GT(barWithBanner, banner->height());
    EXPECT_EQ(panel->size(), QSize(400, 500));

    QSignalSpy willChange(state.get(), &AppState::objectWillChange);
    permitted = true;
    panel->hide();
    panel->show();
    EXPECT_FALSE(banner->isVisible());
    panel->layout()->activate();
    EXPECT_EQ(bar->mapTo(panel.get(), QPoint(0, 0)).y(), 8);
    EXPECT_EQ(panel->size(), QSize(400, 500));
    EXPECT_EQ(willChange.count(), 2); // the permission and the recent list
}

TEST_F(MenuBarPanelTest, EscapeClosesAndTheFooterAsksForSettingsAndQuit) {
    open(seed);
    QSignalSpy settings(panel.get(), &MenuBarPanel::settingsRequested);
    QSignalSpy quit(panel.get(), &MenuBarPanel::quitRequested);
    QTest::mouseClick(panel->findChild<QPushButton*>("settingsButton"), Qt::LeftButton);
    QTest::mouseClick(panel->findChild<QPushButton*>("quitButton"), Qt::LeftButton);
    EXPECT_EQ(settings.count(), 1);
    EXPECT_EQ(quit.count(), 1);
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(MenuBarPanelTest, AnEmptyStoreShowsTheEmptyState) {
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
    EXPECT_EQ(panel->model().rowCount(), 100);
    // Scrolled to the end, the view asks the model for more, a page a time.
    for (int i = 0; i < 10 && panel->model().canFetchMore({}); ++i) {
        list->scrollToBottom();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(panel->model().rowCount(), 250);
    EXPECT_EQ(state->searchResults(), state->db().search("paged"));
    EXPECT_EQ(storeCalls("searchPage paged after"), 2);
}

} // namespace
