// The General tab against a real preferences suite: the display switching
// table, the interval's bounds and the compression's stored words.

#include "Vantorel/gui/settings/GeneralTab.h"

#include "Vantorel/gui/settings/DisplayPicker.h"
#include "Vantorel/gui/settings/IntervalStepper.h"
#include "tests/Vantorel/support/FakeDisplayListing.h"
#include "tests/Vantorel/support/SettingsFixture.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace vantorel;
using Ids = std::vector<std::uint32_t>;

namespace {

struct GeneralFixture : test::SettingsFixture {
    test::FakeDisplayListing displays;
    std::unique_ptr<GeneralTab> tab;

    void open(int monitorCount) {
        displays.list = test::FakeDisplayListing::monitors(monitorCount);
        tab = std::make_unique<GeneralTab>(settings, displays);
        tab->show();
    }
    QCheckBox* row(std::uint32_t id) const {
        return tab->findChild<QCheckBox*>(QStringLiteral("display-%1").arg(id));
    }
    QPushButton* enableAll() const { return tab->findChild<QPushButton*>("enableAllDisplays"); }
    std::vector<bool> rowStates() const {
        std::vector<bool> states;
        for (std::uint32_t id = 1001; QCheckBox* r = row(id); ++id)
            states.push_back(r->isChecked());
        return states;
    }
};

} // namespace

TEST(GeneralTabTest, RowsListAtMostEightDisplaysWithTheMainOneMarkedAndNamedInTheTooltip) {
    GeneralFixture f;
    f.open(10);
    for (std::uint32_t id = 1001; id <= 1008; ++id)
        ASSERT_NE(f.row(id), nullptr) << id;
    EXPECT_EQ(f.row(1009), nullptr);
    EXPECT_EQ(f.row(1001)->text(), "Display 1001 (Main)");
    EXPECT_EQ(f.row(1002)->text(), "Display 1002");
    EXPECT_EQ(f.row(1002)->toolTip(), "DP-2");
    EXPECT_TRUE(f.enableAll()->isVisible());
}

TEST(GeneralTabTest, SwitchingARowStoresWhatTheFourCasesSay) {
    struct Case {
        const char* what;
        int listed;
        Ids stored;
        std::uint32_t switched;
        Ids expected;
        std::vector<bool> rowsAfter;
    };
    const std::vector<Case> cases = {
        {"off from all: the other listed ones", 2, {}, 1002, {1001}, {true, false}},
        {"off from all with one listed: all again", 1, {}, 1001, {}, {true}},
        {"off, the only stored id: all again", 2, {1001}, 1001, {}, {true, true}},
        {"off removes every occurrence", 2, {1001, 1002, 1001}, 1001, {1002}, {false, true}},
        {"off keeps unlisted ids in order", 2, {7, 1001, 1002, 9}, 1001, {7, 1002, 9}, {false, true}},
        {"on appends at the end", 3, {7, 1001}, 1003, {7, 1001, 1003}, {true, false, true}},
        {"off from all beyond the eighth: the other seven",
         10,
         {},
         1001,
         {1002, 1003, 1004, 1005, 1006, 1007, 1008},
         {false, true, true, true, true, true, true, true}},
    };
    for (const Case& c : cases) {
        GeneralFixture f;
        f.settings.setEnabledDisplayIDs(c.stored);
        f.open(c.listed);
        f.row(c.switched)->click();
        EXPECT_EQ(f.settings.enabledDisplayIDs(), c.expected) << c.what;
        EXPECT_EQ(f.rowStates(), c.rowsAfter) << c.what;
    }
}

TEST(GeneralTabTest, OnFromAnEmptyStoredListStoresThatIdAlone) {
    // The rows show on while the stored list is empty, so this case only
    // arises when the list was emptied after the row was drawn off.
    EXPECT_EQ(DisplayPicker::switched({}, {1, 2}, 2, true), (Ids{2}));
}

TEST(GeneralTabTest, EnableAllStoresTheEmptyListAndShowsFromTwoDisplaysOn) {
    GeneralFixture f;
    f.settings.setEnabledDisplayIDs({1002, 5});
    f.open(2);
    EXPECT_EQ(f.rowStates(), (std::vector<bool>{false, true}));
    f.enableAll()->click();
    EXPECT_EQ(f.settings.enabledDisplayIDs(), Ids{});
    ASSERT_TRUE(f.store->value("enabledDisplayIDs").has_value()) << "the empty list is stored, not removed";
    EXPECT_EQ(f.rowStates(), (std::vector<bool>{true, true}));

    GeneralFixture one;
    one.open(1);
    EXPECT_FALSE(one.enableAll()->isVisible());
    GeneralFixture none;
    none.settings.setEnabledDisplayIDs({5});
    none.open(0);
    EXPECT_FALSE(none.enableAll()->isVisible());
    EXPECT_EQ(none.settings.enabledDisplayIDs(), Ids{5});
}

TEST(GeneralTabTest, TheDisplayListIsReadEachTimeThePickerComesOnScreen) {
    GeneralFixture f;
    f.open(1);
    EXPECT_EQ(f.displays.reads, 1);
    f.displays.list = test::FakeDisplayListing::monitors(3);
    f.settings.setOcrEnabled(false); // a redraw reads nothing
    EXPECT_EQ(f.displays.reads, 1);
    EXPECT_EQ(f.row(1002), nullptr);
    f.tab->hide();
    f.tab->show();
    EXPECT_EQ(f.displays.reads, 2);
    EXPECT_NE(f.row(1003), nullptr);
}

TEST(GeneralTabTest, TheIntervalStepsByFiveBetweenFiveAndAnHour) {
    struct Case {
        std::int64_t stored;
        int key;
        std::int64_t expected;
    };
    const std::vector<Case> cases = {
        {10, Qt::Key_Up, 15},     {10, Qt::Key_Down, 5}, {3600, Qt::Key_Up, 3600}, {5, Qt::Key_Down, 5},
        {3595, Qt::Key_Up, 3600}, {7, Qt::Key_Up, 12},   {7, Qt::Key_Down, 5},
    };
    for (const Case& c : cases) {
        GeneralFixture f;
        f.settings.setCaptureInterval(c.stored);
        f.open(1);
        auto* stepper = f.tab->findChild<IntervalStepper*>("interval");
        ASSERT_NE(stepper, nullptr);
        QTest::keyClick(stepper, static_cast<Qt::Key>(c.key));
        EXPECT_EQ(f.settings.captureInterval(), c.expected) << c.stored;
        EXPECT_EQ(stepper->text(), QString::number(c.expected) + "s");
    }

    // A value stored from outside the range is shown as stored.
    GeneralFixture f;
    f.settings.setCaptureInterval(7200);
    f.open(1);
    EXPECT_EQ(f.tab->findChild<IntervalStepper*>("interval")->text(), "7200s");
    EXPECT_EQ(f.settings.captureInterval(), 7200);
}

TEST(GeneralTabTest, CompressionSegmentsStoreTheLevelsRawValues) {
    GeneralFixture f;
    f.open(1);
    const std::vector<std::pair<const char*, const char*>> segments = {{"compression-none", "None"},
                                                                       {"compression-low", "Low"},
                                                                       {"compression-medium", "Medium"},
                                                                       {"compression-high", "High"}};
    for (const auto& [name, label] : segments)
        EXPECT_EQ(f.tab->findChild<QPushButton*>(name)->text(), label);
    EXPECT_TRUE(f.tab->findChild<QPushButton*>("compression-none")->isChecked());

    for (const auto& [name, raw] : std::vector<std::pair<const char*, std::string>>{
             {"compression-medium", "medium"}, {"compression-high", "high"}, {"compression-none", "none"}}) {
        f.tab->findChild<QPushButton*>(name)->click();
        EXPECT_EQ(f.store->value("compression"), PreferenceValue(raw));
        EXPECT_TRUE(f.tab->findChild<QPushButton*>(name)->isChecked());
    }

    // A word that names no level shows as None.
    f.store->setValue("compression", std::string("Medium"));
    f.settings.setOcrEnabled(true); // any announcement redraws from the store
    EXPECT_TRUE(f.tab->findChild<QPushButton*>("compression-none")->isChecked());
}
