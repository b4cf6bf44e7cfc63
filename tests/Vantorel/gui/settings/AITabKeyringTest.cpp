// The AI tab against the session fixture's unlocked gnome-keyring, and a
// bus of the test's own where no keyring runs.

// clang-format off
// Before Qt, whose "signals" keyword would break GDBus's header.
#include <gio/gio.h>
// clang-format on

#include "Vantorel/gui/settings/AITab.h"
#include "Vantorel/gui/settings/IntervalStepper.h"
#include "Vantorel/gui/settings/SettingsWindow.h"
#include "Vantorel/qt/ImportJob.h"
#include "VantorelShared/platform/dbus/SecretServiceStore.h"
#include "VantorelShared/settings/AppSettings.h"
#include "VantorelShared/settings/PreferencesStore.h"
#include "VantorelShared/store/DatabaseManager.h"
#include "tests/Vantorel/support/AITabView.h"
#include "tests/Vantorel/support/FakeDisplayListing.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/TemporaryDirectory.h"

#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>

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

namespace {

// A Secret Service that takes every call and never answers: the name is
// owned, so the store goes ahead, and each call waits for its time limit.
// Going away hands every waiting caller an error from the bus at once.
class SilentSecretService {
public:
    explicit SilentSecretService(const std::string& address) {
        GError* error = nullptr;
        m_connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (m_connection == nullptr)
            throw std::runtime_error(error->message);
        g_dbus_connection_add_filter(m_connection, &SilentSecretService::swallow, this, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(
            m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 0u), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        if (reply == nullptr)
            throw std::runtime_error(error->message);
        g_variant_unref(reply);
    }
    ~SilentSecretService() {
        g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
        g_object_unref(m_connection);
    }
    int callsTaken() const { return m_calls; }

private:
    static GDBusMessage* swallow(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer self) {
        if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
            return message;
        ++static_cast<SilentSecretService*>(self)->m_calls;
        g_object_unref(message);
        return nullptr;
    }

    GDBusConnection* m_connection = nullptr;
    std::atomic<int> m_calls = 0;
};

} // namespace

TEST(AITabKeyringTest, AKeyringThatNeverAnswersHoldsUpNothingButTheKeyField) {
    test::PrivateSessionBus bus(test::PrivateSessionBus::Keyring::none);
    test::UseSessionBus use(bus.address());
    test::TemporaryDirectory root;
    // Longer than the test: only the stand-in going away ends its calls.
    auto keyring = std::make_shared<SecretServiceStore>(std::chrono::minutes(10));
    AppSettings settings(std::make_shared<PreferencesStore>(root / "suite"), keyring);
    settings.setClaudeEnabled(true);
    test::FakeDisplayListing displays;
    auto db = std::make_shared<DatabaseManager>(std::nullopt);
    ImportJob job{db, [] {}};
    std::optional<SilentSecretService> standIn(bus.address());
    {
        SettingsWindow window(settings, *db, root / "data", displays, job);
        window.showOrRaise();
        auto* stepper = window.findChild<IntervalStepper*>("interval");
        QTest::keyClick(stepper, Qt::Key_Up);
        EXPECT_EQ(settings.captureInterval(), 15);

        window.tabs().setCurrentIndex(4);
        auto* tab = window.findChild<AITab*>();
        auto* field = window.findChild<QLineEdit*>("apiKeyInput");
        ASSERT_TRUE(QTest::qWaitFor([&] { return standIn->callsTaken() > 0; }, 60000));
        // The keyring has the tab's read and has not answered: the window
        // goes on, and the field says what it waits for.
        EXPECT_TRUE(tab->isWaitingForKeyring());
        EXPECT_TRUE(field->isVisible());
        EXPECT_FALSE(field->isEnabled());
        EXPECT_EQ(field->placeholderText(), QString::fromUtf8(AITab::readingPlaceholder));
        if (const char* binary = std::getenv("VANTOREL_BINARY_DIR"))
            window.grab().save(QString::fromLocal8Bit(binary) +
                               QStringLiteral("/screenshots/settings-ai-waiting.png"));
        bool timerFired = false;
        QTimer::singleShot(0, [&] { timerFired = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return timerFired; }, 60000));
        QTest::keyClick(stepper, Qt::Key_Up);
        EXPECT_EQ(settings.captureInterval(), 20);
        window.tabs().setCurrentIndex(0);
        QTest::keyClick(stepper, Qt::Key_Up);
        EXPECT_EQ(settings.captureInterval(), 25);
        EXPECT_EQ(stepper->text(), "25s");

        standIn.reset();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->isWaitingForKeyring(); }, 60000));
        EXPECT_TRUE(field->isEnabled());
        EXPECT_EQ(field->text(), "");
    }
}
