// The AI tab: the key section's visibility, the save button's rules, and a
// key the credential store refuses; and the About tab's lines.

#include "Vantorel/gui/settings/AITab.h"

#include "Vantorel/gui/settings/AboutTab.h"
#include "tests/Vantorel/support/AITabView.h"
#include "tests/Vantorel/support/SettingsFixture.h"

#include <QLabel>
#include <gtest/gtest.h>

using namespace vantorel;
using test::AITabView;

TEST(AITabTest, TheKeySectionShowsOnlyWhileSummariesAreOnWithTheStoredKey) {
    test::SettingsFixture f;
    f.settings.setClaudeAPIKey("sk-ant-stored");
    AITabView view(f.settings);
    EXPECT_EQ(view.toggle()->text(), "Enable AI summaries (Claude)");
    EXPECT_FALSE(view.toggle()->isChecked());
    EXPECT_FALSE(view.keySection()->isVisible());

    view.clickToggle();
    EXPECT_TRUE(f.settings.claudeEnabled());
    EXPECT_TRUE(view.keySection()->isVisible());
    EXPECT_EQ(view.field()->text(), "sk-ant-stored");
    EXPECT_EQ(view.field()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(view.field()->placeholderText(), QString::fromUtf8("sk-ant-\u2026"));
    EXPECT_FALSE(view.save()->isEnabled());

    // Unsaved text is lost when the section goes and comes back.
    view.retype("sk-ant-unsaved");
    EXPECT_TRUE(view.save()->isEnabled());
    view.clickToggle();
    EXPECT_FALSE(view.keySection()->isVisible());
    EXPECT_EQ(f.settings.claudeAPIKey(), "sk-ant-stored") << "switching off keeps the key";
    view.clickToggle();
    EXPECT_EQ(view.field()->text(), "sk-ant-stored");
}

TEST(AITabTest, SaveStoresTheFieldExactlyAndIsDisabledWhileItEqualsTheStoredKey) {
    test::SettingsFixture f;
    f.settings.setClaudeEnabled(true);
    AITabView view(f.settings);
    EXPECT_EQ(view.field()->text(), "");
    EXPECT_FALSE(view.save()->isEnabled()) << "no key and an empty field";

    view.retype(" sk-ant-Spaced ");
    EXPECT_TRUE(view.save()->isEnabled());
    view.clickSave();
    EXPECT_EQ(f.credentials->secrets.at("claudeAPIKey"), " sk-ant-Spaced ") << "no trimming";
    EXPECT_FALSE(view.save()->isEnabled());
    EXPECT_EQ(view.field()->text(), " sk-ant-Spaced ") << "saving leaves the field";

    view.retype(" sk-ant-spaced ");
    EXPECT_TRUE(view.save()->isEnabled()) << "case counts";

    view.retype("");
    EXPECT_TRUE(view.save()->isEnabled());
    view.clickSave();
    EXPECT_TRUE(f.credentials->secrets.empty()) << "an empty field removes the key";
    EXPECT_EQ(f.settings.claudeAPIKey(), std::nullopt);
    EXPECT_FALSE(view.save()->isEnabled());
}

TEST(AITabTest, ARefusedKeyDoesNotLookStored) {
    test::SettingsFixture f;
    f.settings.setClaudeEnabled(true);
    f.settings.setClaudeAPIKey("sk-ant-old");
    AITabView view(f.settings);
    EXPECT_FALSE(view.notSaved()->isVisible());

    f.credentials->failing = true;
    view.retype("sk-ant-new");
    view.clickSave();
    EXPECT_TRUE(view.notSaved()->isVisible());
    EXPECT_EQ(view.notSaved()->text(), "The API key was not saved. The keyring is locked.");
    EXPECT_FALSE(view.notSaved()->text().contains("sk-ant"));
    f.credentials->failing = false;
    EXPECT_EQ(f.settings.claudeAPIKey(), "sk-ant-old");
    EXPECT_TRUE(view.save()->isEnabled()) << "the field still differs from what is stored";

    // Editing takes the line away; a save that succeeds keeps it away.
    QTest::keyClicks(view.field(), "2");
    EXPECT_FALSE(view.notSaved()->isVisible());
    view.clickSave();
    EXPECT_FALSE(view.notSaved()->isVisible());
    EXPECT_EQ(f.settings.claudeAPIKey(), "sk-ant-new2");
}

TEST(AITabTest, ALongKeyIsStoredWhole) {
    test::SettingsFixture f;
    f.settings.setClaudeEnabled(true);
    AITabView view(f.settings);
    const QString key = QStringLiteral("sk-ant-") + QString(100000, QLatin1Char('k'));
    view.field()->clear();
    view.field()->insert(key); // as a paste does
    EXPECT_EQ(view.field()->text().size(), key.size());
    view.clickSave();
    EXPECT_EQ(f.credentials->secrets.at("claudeAPIKey"), key.toStdString());
    EXPECT_FALSE(view.notSaved()->isVisible());
}

TEST(AboutTabTest, TheVersionLineAndWhereTheDataGoes) {
    EXPECT_EQ(AboutTab::versionLine("0.1.0"), "Version 0.1.0");
    EXPECT_EQ(AboutTab::versionLine(""), QString::fromUtf8("Version \u2014"));

    test::SettingsFixture f;
    AboutTab tab(f.settings, QStringLiteral(VANTOREL_VERSION));
    EXPECT_EQ(tab.findChild<QLabel*>("aboutVersion")->text(), "Version " VANTOREL_VERSION);
    auto* privacy = tab.findChild<QLabel*>("aboutPrivacy");
    EXPECT_EQ(privacy->text(), "All data is stored locally. Nothing is sent to the cloud.");
    f.settings.setClaudeEnabled(true);
    EXPECT_TRUE(privacy->text().contains("sent to Anthropic's AI service")) << privacy->text().toStdString();
    f.settings.setClaudeEnabled(false);
    EXPECT_EQ(privacy->text(), "All data is stored locally. Nothing is sent to the cloud.");
    EXPECT_LE(tab.findChild<QLabel*>("aboutDescription")->width(), 300);
}
