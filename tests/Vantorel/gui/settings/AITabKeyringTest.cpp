// The AI tab against the session fixture's unlocked gnome-keyring, and a
// bus of the test's own where no keyring runs.

#include "VantorelShared/platform/dbus/SecretServiceStore.h"
#include "VantorelShared/settings/AppSettings.h"
#include "VantorelShared/settings/PreferencesStore.h"
#include "tests/Vantorel/support/AITabView.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

using namespace vantorel;
using namespace std::chrono_literals;
using test::AITabView;

TEST(AITabKeyringTest, TheKeyGoesIntoTheKeyringOrTheTabSaysWhyNot) {
    {
        test::TemporaryDirectory root;
        auto keyring = std::make_shared<SecretServiceStore>();
        AppSettings settings(std::make_shared<PreferencesStore>(root / "suite"), keyring);
        settings.setClaudeEnabled(true);
        AITabView view(settings);
        view.retype("sk-ant-in-the-keyring");
        view.clickSave();
        EXPECT_FALSE(view.notSaved()->isVisible());
        EXPECT_EQ(SecretServiceStore().secret("claudeAPIKey"), "sk-ant-in-the-keyring");
        EXPECT_FALSE(view.save()->isEnabled());
        view.retype("");
        view.clickSave();
        EXPECT_EQ(SecretServiceStore().secret("claudeAPIKey"), std::nullopt);
    }
    {
        test::PrivateSessionBus bus(test::PrivateSessionBus::Keyring::none);
        test::UseSessionBus use(bus.address());
        test::TemporaryDirectory root;
        AppSettings settings(std::make_shared<PreferencesStore>(root / "suite"),
                             std::make_shared<SecretServiceStore>(300ms));
        settings.setClaudeEnabled(true);
        AITabView view(settings);
        view.retype("sk-ant-nowhere");
        view.clickSave();
        EXPECT_TRUE(view.notSaved()->isVisible());
        EXPECT_EQ(view.notSaved()->text(),
                  "The API key was not saved. No Secret Service runs on the session bus.");
        EXPECT_EQ(settings.claudeAPIKey(), std::nullopt);
    }
}
