// The Privacy tab's add and remove rules, and the Search tab's switch,
// against a real preferences suite.

#include "Vantorel/gui/settings/HideAppsTab.h"

#include "Vantorel/gui/settings/TextSearchTab.h"
#include "tests/Vantorel/support/SettingsFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace vantorel;
using Texts = std::vector<std::string>;

namespace {

struct PrivacyFixture : test::SettingsFixture {
    std::unique_ptr<HideAppsTab> tab;

    PrivacyFixture() {
        tab = std::make_unique<HideAppsTab>(settings);
        tab->show();
    }
    QLineEdit* field() const { return tab->findChild<QLineEdit*>("newBundleID"); }
    QPushButton* add() const { return tab->findChild<QPushButton*>("addBundleID"); }
    // As a paste would: QTest types ASCII only.
    void type(const QString& text) const {
        field()->clear();
        field()->insert(text);
    }
    // The rows as drawn: each identifier's text, in order.
    QStringList rows() const {
        QApplication::processEvents(); // rows taken away are deleted later
        QStringList texts;
        for (QToolButton* remove : tab->findChildren<QToolButton*>("removeBundleID"))
            texts << remove->parentWidget()->findChild<QLabel*>()->text();
        return texts;
    }
};

} // namespace

TEST(HideAppsTabTest, AddTrimsTabsAndSpaceSeparatorsOnlyAndEmptiesTheField) {
    struct Case {
        QString typed;
        std::string stored;
    };
    const std::vector<Case> cases = {
        {"  com.foo.Bar  ", "com.foo.Bar"},
        {"\tcom.foo.Bar\t", "com.foo.Bar"},
        {QString::fromUtf8("\u00a0\u3000com.foo.Bar\u2009"), "com.foo.Bar"}, // Zs, not just ASCII
        {"com.foo .Bar", "com.foo .Bar"},                                    // nothing inside
    };
    for (const Case& c : cases) {
        PrivacyFixture f;
        f.field()->setText(c.typed);
        ASSERT_TRUE(f.add()->isEnabled());
        f.add()->click();
        EXPECT_EQ(f.settings.excludedBundleIDs(), Texts{c.stored}) << c.typed.toStdString();
        EXPECT_EQ(f.field()->text(), "");
        EXPECT_EQ(f.rows(), QStringList{QString::fromStdString(c.stored)});
    }
    // Line breaks are not trimmed.
    EXPECT_EQ(HideAppsTab::trimmedForAdding("\ncom.foo.Bar \n"), "\ncom.foo.Bar \n");
}

TEST(HideAppsTabTest, AddIsDisabledWhileTheTrimmedTextIsEmptyAndReturnAddsNothing) {
    PrivacyFixture f;
    EXPECT_FALSE(f.add()->isEnabled());
    f.type("  \t ");
    EXPECT_FALSE(f.add()->isEnabled());
    f.field()->clear();
    QTest::keyClicks(f.field(), "com.foo.Bar");
    EXPECT_TRUE(f.add()->isEnabled());
    QTest::keyClick(f.field(), Qt::Key_Return);
    EXPECT_EQ(f.settings.excludedBundleIDs(), Texts{});
    EXPECT_EQ(f.field()->text(), "com.foo.Bar");
}

TEST(HideAppsTabTest, ADuplicateIsRefusedCaseSensitivelyUnderCanonicalEquivalence) {
    PrivacyFixture f;
    f.settings.setExcludedBundleIDs({"com.foo.Bar", "org.caf\u00e9.App"}); // precomposed é
    int announcements = 0;
    auto subscription = f.settings.subscribe([&] { ++announcements; });

    f.type("com.foo.Bar");
    f.add()->click();
    EXPECT_EQ(announcements, 0) << "a refused add stores nothing";
    EXPECT_EQ(f.field()->text(), "com.foo.Bar") << "and keeps the field";

    f.type(QString::fromUtf8("org.cafe\u0301.App")); // e + combining acute: the same text
    f.add()->click();
    EXPECT_EQ(announcements, 0);

    f.type("com.foo.bar"); // another case is another identifier
    f.add()->click();
    EXPECT_EQ(f.settings.excludedBundleIDs(), (Texts{"com.foo.Bar", "org.caf\u00e9.App", "com.foo.bar"}));
    EXPECT_EQ(f.rows(), (QStringList{"com.foo.Bar", QString::fromUtf8("org.caf\u00e9.App"), "com.foo.bar"}));
}

TEST(HideAppsTabTest, RemoveDropsEveryEqualEntryAndKeepsTheOrder) {
    PrivacyFixture f;
    // Twice, and once decomposed: only an edit from outside stores that.
    f.settings.setExcludedBundleIDs({"a.One", "org.caf\u00e9.App", "b.Two", "org.cafe\u0301.App", "c.Three"});
    ASSERT_EQ(f.rows().size(), 5);
    auto removes = f.tab->findChildren<QToolButton*>("removeBundleID");
    EXPECT_EQ(removes[1]->accessibleName(), QString::fromUtf8("Remove org.caf\u00e9.App"));
    removes[1]->click();
    EXPECT_EQ(f.settings.excludedBundleIDs(), (Texts{"a.One", "b.Two", "c.Three"}));
    EXPECT_EQ(f.rows(), (QStringList{"a.One", "b.Two", "c.Three"}));

    // An empty list shows the add row alone.
    for (int i = 0; i < 3; ++i)
        f.tab->findChildren<QToolButton*>("removeBundleID").first()->click();
    EXPECT_EQ(f.settings.excludedBundleIDs(), Texts{});
    EXPECT_TRUE(f.rows().isEmpty());
    EXPECT_TRUE(f.field()->isVisible());
}

TEST(HideAppsTabTest, AnIdentifierIsShownAsPlainText) {
    PrivacyFixture f;
    f.settings.setExcludedBundleIDs({"<b>bold</b>"});
    EXPECT_EQ(f.rows(), QStringList{"<b>bold</b>"});
    EXPECT_EQ(f.tab->findChildren<QToolButton*>("removeBundleID")
                  .first()
                  ->parentWidget()
                  ->findChild<QLabel*>()
                  ->textFormat(),
              Qt::PlainText);
}

TEST(TextSearchTabTest, TheSwitchStoresTheSettingAndTheCaptionNamesTheEngine) {
    test::SettingsFixture f;
    TextSearchTab tab(f.settings);
    auto* toggle = tab.findChild<QCheckBox*>("searchOcr");
    EXPECT_EQ(toggle->text(), "Enable OCR text capture");
    EXPECT_TRUE(toggle->isChecked());
    toggle->click();
    EXPECT_EQ(f.store->value("ocrEnabled"), PreferenceValue(false));
    f.settings.setOcrEnabled(true); // from elsewhere
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(tab.findChild<QLabel*>("ocrCaption")->text(),
              "OCR runs on-device using Tesseract. Text is stored locally and never leaves this computer.");

    // While AI summaries are on, the text does leave the computer.
    f.settings.setClaudeEnabled(true);
    const QString caption = tab.findChild<QLabel*>("ocrCaption")->text();
    EXPECT_FALSE(caption.contains("never leaves")) << caption.toStdString();
    EXPECT_TRUE(caption.contains("sent to Anthropic's AI service")) << caption.toStdString();
    f.settings.setClaudeEnabled(false);
    EXPECT_TRUE(tab.findChild<QLabel*>("ocrCaption")->text().contains("never leaves this computer"));
}
