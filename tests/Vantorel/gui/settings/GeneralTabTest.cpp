// The General tab against a real preferences suite: the display switching
// table, the interval's bounds and the compression's stored words.

#include "Vantorel/gui/settings/GeneralTab.h"

#include "Vantorel/gui/settings/DisplayPicker.h"
#include "Vantorel/gui/settings/IntervalStepper.h"
#include "tests/Vantorel/support/FakeDisplayListing.h"
#include "tests/Vantorel/support/SettingsFixture.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>
#include <functional>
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
        {10, Qt::Key_Up, 15}, {10, Qt::Key_Down, 5},        {3600, Qt::Key_Up, 3600},
        {5, Qt::Key_Down, 5}, {3595, Qt::Key_Up, 3600},     {7, Qt::Key_Up, 12},
        {7, Qt::Key_Down, 5}, {3595, Qt::Key_PageUp, 3600}, {20, Qt::Key_PageDown, 5},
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

TEST(GeneralTabTest, AStepStartsFromTheStoredValueNotTheOneShown) {
    GeneralFixture f;
    f.settings.setCaptureInterval(5);
    f.open(1);
    auto* stepper = f.tab->findChild<IntervalStepper*>("interval");
    // Written by the other program: no announcement reaches the tab.
    f.store->setValue("captureInterval", std::int64_t{3595});
    EXPECT_EQ(stepper->text(), "5s");
    QTest::keyClick(stepper, Qt::Key_Up);
    EXPECT_EQ(f.settings.captureInterval(), 3600);
    EXPECT_EQ(stepper->text(), "3600s");

    f.store->setValue("captureInterval", std::int64_t{100});
    stepper->stepDown(); // as the arrow button and the accessible action do
    EXPECT_EQ(f.settings.captureInterval(), 95);
}

TEST(GeneralTabTest, TheStepperFitsTheTextItShowsNow) {
    IntervalStepper fresh;
    IntervalStepper stepper;
    stepper.setValue(123456789012);
    const int wide = stepper.sizeHint().width();
    stepper.setValue(5);
    EXPECT_LT(stepper.sizeHint().width(), wide);
    EXPECT_EQ(stepper.sizeHint().width(), fresh.sizeHint().width());
}

TEST(GeneralTabTest, AScreenReaderReadsTheStepperAndEveryWayOfChangingItStoresOrIsRefused) {
    GeneralFixture f;
    f.settings.setCaptureInterval(10);
    f.open(1);
    auto* stepper = f.tab->findChild<IntervalStepper*>("interval");
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(stepper);
    ASSERT_NE(accessible, nullptr);
    QAccessibleValueInterface* value = accessible->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toLongLong(), 10);
    EXPECT_EQ(value->minimumValue().toLongLong(), 5);
    EXPECT_EQ(value->maximumValue().toLongLong(), 3600);
    EXPECT_EQ(value->minimumStepSize().toLongLong(), 5);

    QAccessibleActionInterface* actions = accessible->actionInterface();
    ASSERT_NE(actions, nullptr);
    actions->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(f.settings.captureInterval(), 15);
    actions->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_EQ(f.settings.captureInterval(), 10);

    struct Case {
        const char* how;
        std::function<void()> change;
        std::int64_t stored;
    };
    QLineEdit* text = stepper->findChild<QLineEdit*>();
    const std::vector<Case> cases = {
        {"value set", [&] { value->setCurrentValue(30); }, 30},
        {"value off the step", [&] { value->setCurrentValue(31); }, 30},
        {"value beyond the range", [&] { value->setCurrentValue(7200); }, 30},
        {"text written whole", [&] { text->setText("120"); }, 120},
        {"text with its unit", [&] { text->setText("125s"); }, 125},
        {"text that is no number", [&] { text->setText("soon"); }, 125},
        {"text below the range", [&] { text->setText("0"); }, 125},
        {"typed and confirmed",
         [&] {
             stepper->setFocus();
             text->selectAll();
             QTest::keyClicks(text, "45");
             QTest::keyClick(text, Qt::Key_Return);
         },
         45},
        {"typed off the step",
         [&] {
             text->selectAll();
             QTest::keyClicks(text, "46");
             QTest::keyClick(text, Qt::Key_Return);
         },
         45},
    };
    for (const Case& c : cases) {
        c.change();
        EXPECT_EQ(f.settings.captureInterval(), c.stored) << c.how;
        EXPECT_EQ(stepper->text(), IntervalStepper::label(c.stored)) << c.how;
        EXPECT_EQ(value->currentValue().toLongLong(), c.stored) << c.how;
    }
}

TEST(GeneralTabTest, AWheelChangesTheIntervalOnlyWhenTheStepperHasTheFocus) {
    GeneralFixture f;
    f.settings.setCaptureInterval(60);
    f.open(1);
    auto* stepper = f.tab->findChild<IntervalStepper*>("interval");
    const auto wheel = [&] {
        const QPointF at = stepper->rect().center();
        QWheelEvent event(at, stepper->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(stepper, &event);
    };
    f.tab->findChild<QCheckBox*>("generalOcr")->setFocus();
    wheel();
    wheel();
    EXPECT_EQ(f.settings.captureInterval(), 60);
    EXPECT_FALSE(stepper->hasFocus()) << "the wheel gives no focus";
}

TEST(GeneralTabTest, TheCompressionSegmentsAreRadioButtonsOfOneNamedGroup) {
    GeneralFixture f;
    f.open(1);
    for (const char* name :
         {"compression-none", "compression-low", "compression-medium", "compression-high"}) {
        auto* segment = f.tab->findChild<QPushButton*>(name);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(segment);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), QAccessible::RadioButton) << name;
        EXPECT_EQ(accessible->text(QAccessible::Name), segment->text());
        EXPECT_TRUE(accessible->state().checkable);
        EXPECT_EQ(accessible->state().checked, segment->isChecked()) << name;
        ASSERT_NE(accessible->parent(), nullptr);
        EXPECT_EQ(accessible->parent()->role(), QAccessible::Grouping);
        EXPECT_EQ(accessible->parent()->text(QAccessible::Name), "Compression");
    }
    QAccessibleInterface* low =
        QAccessible::queryAccessibleInterface(f.tab->findChild<QPushButton*>("compression-low"));
    low->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(f.settings.compression(), CompressionLevel::low);
    EXPECT_TRUE(low->state().checked);
}

TEST(GeneralTabTest, TheKeyboardReachesTheDisplayRowsBeforeEnableAll) {
    GeneralFixture f;
    f.open(3);
    QApplication::processEvents(); // rows added to a tab on screen show from the event loop
    std::vector<QWidget*> expected = {f.row(1001), f.row(1002), f.row(1003), f.enableAll(),
                                      f.tab->findChild<QPushButton*>("compression-none")};
    QWidget* at = f.tab->findChild<QCheckBox*>("generalOcr");
    for (QWidget* next : expected) {
        at = at->nextInFocusChain();
        while (at->focusPolicy() == Qt::NoFocus || !at->isVisible())
            at = at->nextInFocusChain();
        EXPECT_EQ(at->objectName().toStdString(), next->objectName().toStdString());
    }
}
