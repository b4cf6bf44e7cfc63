// The AI key against a real Secret Service: gnome-keyring on the session bus
// of the `session` fixture, and on buses of the tests' own for a keyring that
// is locked, missing or hung.

#include "VantorelShared/platform/dbus/SecretServiceStore.h"

#include "VantorelShared/settings/AppSettings.h"
#include "VantorelShared/settings/PreferencesStore.h"
#include "VantorelShared/system/StandardPaths.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/TemporaryDirectory.h"

#include <fstream>
#include <functional>
#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>

namespace fs = std::filesystem;
using namespace vantorel;
using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;

namespace {

constexpr const char* account = "claudeAPIKey";

struct GObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using Connection = std::unique_ptr<GDBusConnection, GObjectDeleter>;
struct VariantDeleter {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Variant = std::unique_ptr<GVariant, VariantDeleter>;

std::string busAddress() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return address != nullptr ? address : "";
}

Connection connect(const std::string& address) {
    GError* error = nullptr;
    Connection connection(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
    if (!connection) {
        ADD_FAILURE() << "cannot connect to " << address << ": " << error->message;
        g_error_free(error);
    }
    return connection;
}

Variant call(GDBusConnection* connection, const char* destination, const char* path, const char* interface,
             const char* method, GVariant* parameters, const char* replyType) {
    GError* error = nullptr;
    Variant reply(g_dbus_connection_call_sync(connection, destination, path, interface, method, parameters,
                                              G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                              5000, nullptr, &error));
    if (!reply) {
        ADD_FAILURE() << method << ": " << error->message;
        g_error_free(error);
    }
    return reply;
}

bool secretServiceRuns(const std::string& address) {
    const auto connection = connect(address);
    const auto reply =
        call(connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
             "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"), "(b)");
    gboolean running = FALSE;
    g_variant_get(reply.get(), "(b)", &running);
    return running;
}

// The object paths of the items that carry the app's attributes for the
// account, asked of the Secret Service directly, as any other client would.
std::vector<std::string> itemsOfTheApp(const std::string& address) {
    const auto connection = connect(address);
    GVariantBuilder attributes;
    g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&attributes, "{ss}", "application", appBundleIdentifier);
    g_variant_builder_add(&attributes, "{ss}", "account", account);
    const auto reply = call(connection.get(), "org.freedesktop.secrets", "/org/freedesktop/secrets",
                            "org.freedesktop.Secret.Service", "SearchItems",
                            g_variant_new("(a{ss})", &attributes), "(aoao)");
    std::vector<std::string> paths;
    GVariantIter* unlocked = nullptr;
    GVariantIter* locked = nullptr;
    g_variant_get(reply.get(), "(aoao)", &unlocked, &locked);
    for (GVariantIter* iter : {unlocked, locked}) {
        const gchar* path = nullptr;
        while (g_variant_iter_next(iter, "&o", &path))
            paths.emplace_back(path);
        g_variant_iter_free(iter);
    }
    return paths;
}

std::string defaultCollection(const std::string& address) {
    const auto connection = connect(address);
    const auto reply =
        call(connection.get(), "org.freedesktop.secrets", "/org/freedesktop/secrets",
             "org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"), "(o)");
    const gchar* path = nullptr;
    g_variant_get(reply.get(), "(&o)", &path);
    return path;
}

void lockDefaultCollection(const std::string& address) {
    const auto collection = defaultCollection(address);
    const auto connection = connect(address);
    const char* paths[] = {collection.c_str()};
    call(connection.get(), "org.freedesktop.secrets", "/org/freedesktop/secrets",
         "org.freedesktop.Secret.Service", "Lock", g_variant_new("(@ao)", g_variant_new_objv(paths, 1)),
         "(aoo)");
}

// Owns the Secret Service's name on a bus and never answers a call.
class HungSecretService {
public:
    explicit HungSecretService(const std::string& address) : m_connection(connect(address)) {
        call(m_connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
             "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 4u /* do not queue */), "(u)");
        m_filter = g_dbus_connection_add_filter(m_connection.get(), &dropIncoming, nullptr, nullptr);
    }
    ~HungSecretService() { g_dbus_connection_remove_filter(m_connection.get(), m_filter); }

private:
    static GDBusMessage* dropIncoming(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
        if (!incoming)
            return message;
        g_object_unref(message);
        return nullptr;
    }
    Connection m_connection;
    guint m_filter = 0;
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

TEST(SecretServiceStoreTest, KeepsReplacesAndRemovesOneItemOfTheApp) {
    const std::string address = busAddress();
    ASSERT_FALSE(address.empty()) << "needs the session fixture";
    SecretServiceStore store;
    store.removeSecret(account);
    EXPECT_EQ(store.secret(account), std::nullopt);
    EXPECT_NO_THROW(store.removeSecret(account)); // nothing kept is not an error

    const std::vector<std::string> secrets = {"sk-ant-first", "sk-ant-\u00e9\u65e5 second", ""};
    for (const auto& secret : secrets) {
        store.storeSecret(account, secret);
        EXPECT_EQ(store.secret(account), secret);
        EXPECT_EQ(SecretServiceStore().secret(account), secret);
        const auto items = itemsOfTheApp(address);
        ASSERT_EQ(items.size(), 1u) << "replaced, not added";
        EXPECT_TRUE(items.front().starts_with(defaultCollection(address) + "/")) << items.front();
    }
    EXPECT_EQ(store.secret("otherAccount"), std::nullopt);

    store.removeSecret(account);
    EXPECT_EQ(store.secret(account), std::nullopt);
    EXPECT_TRUE(itemsOfTheApp(address).empty());
}

TEST(SecretServiceStoreTest, SettingsKeepTheKeyInTheKeyringOnly) {
    test::TemporaryDirectory root;
    const auto openSettings = [&] {
        return std::make_unique<AppSettings>(std::make_shared<PreferencesStore>(root / "suite"),
                                             std::make_shared<SecretServiceStore>());
    };
    auto app = openSettings();
    auto service = openSettings();
    PreferencesStore raw(root / "suite");

    raw.setValue("claudeAPIKey", std::string("sk-legacy"));
    app->setClaudeAPIKey(std::nullopt);
    EXPECT_EQ(service->claudeAPIKey(), std::nullopt);

    raw.setValue("claudeAPIKey", std::string("sk-legacy"));
    EXPECT_EQ(service->claudeAPIKey(), "sk-legacy");
    app->setClaudeAPIKey("sk-ant-in-the-keyring");
    EXPECT_EQ(service->claudeAPIKey(), "sk-ant-in-the-keyring");
    EXPECT_EQ(raw.value("claudeAPIKey"), std::nullopt);
    EXPECT_THAT(readFile(raw.filePath()), Not(HasSubstr("sk-")));

    // The keyring's key wins over a legacy text that reappears.
    raw.setValue("claudeAPIKey", std::string("sk-legacy"));
    EXPECT_EQ(service->claudeAPIKey(), "sk-ant-in-the-keyring");

    app->setClaudeAPIKey(std::nullopt);
    EXPECT_EQ(service->claudeAPIKey(), std::nullopt);
    EXPECT_EQ(raw.value("claudeAPIKey"), std::nullopt);
}

// Every way the Secret Service can be out of reach: the key reads as the
// legacy text or no value, a store fails without the key going anywhere
// else, and nothing waits for longer than the timeout.
TEST(SecretServiceStoreTest, AnUnreachableSecretServiceReadsAsNoKey) {
    struct Case {
        const char* name;
        // Makes the situation and points the environment at it; what it
        // returns keeps it alive.
        std::function<std::shared_ptr<void>()> arrange;
        const char* told;
    };
    const std::vector<Case> cases = {
        {"no session bus", [] { return std::make_shared<test::UseSessionBus>(std::nullopt); },
         "No session bus"},
        {"a bus that is gone",
         [] { return std::make_shared<test::UseSessionBus>("unix:path=/nonexistent/bus"); },
         "Could not reach the session bus"},
        {"a bus where no keyring runs",
         [] {
             auto bus = std::make_shared<test::PrivateSessionBus>(test::PrivateSessionBus::Keyring::none);
             auto use = std::make_shared<test::UseSessionBus>(bus->address());
             return std::make_shared<std::pair<decltype(bus), decltype(use)>>(bus, use);
         },
         "No Secret Service runs"},
        {"a keyring that never answers",
         [] {
             auto bus = std::make_shared<test::PrivateSessionBus>(test::PrivateSessionBus::Keyring::none);
             auto use = std::make_shared<test::UseSessionBus>(bus->address());
             auto hung = std::make_shared<HungSecretService>(bus->address());
             return std::make_shared<std::tuple<decltype(bus), decltype(use), decltype(hung)>>(bus, use,
                                                                                               hung);
         },
         "did not answer in time"},
        {"a locked keyring",
         [] {
             auto bus = std::make_shared<test::PrivateSessionBus>(test::PrivateSessionBus::Keyring::unlocked);
             auto use = std::make_shared<test::UseSessionBus>(bus->address());
             SecretServiceStore().storeSecret(account, "sk-ant-locked-away");
             lockDefaultCollection(bus->address());
             return std::make_shared<std::pair<decltype(bus), decltype(use)>>(bus, use);
         },
         "locked"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto situation = c.arrange();
        SecretServiceStore store(300ms);
        try {
            store.secret(account);
            ADD_FAILURE() << "read did not fail";
        } catch (const CredentialStoreError& error) {
            EXPECT_THAT(error.what(), HasSubstr(c.told));
        }

        test::TemporaryDirectory root;
        auto preferences = std::make_shared<PreferencesStore>(root / "suite");
        AppSettings settings(preferences, std::make_shared<SecretServiceStore>(300ms));
        EXPECT_EQ(settings.claudeAPIKey(), std::nullopt);
        preferences->setValue("claudeAPIKey", std::string("sk-legacy"));
        EXPECT_EQ(settings.claudeAPIKey(), "sk-legacy");

        testing::internal::CaptureStderr();
        settings.setClaudeAPIKey("sk-ant-nowhere-to-go");
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_THAT(told, HasSubstr("AI service key"));
        EXPECT_THAT(told, Not(HasSubstr("sk-ant")));
        EXPECT_EQ(preferences->value("claudeAPIKey"), std::nullopt);
        EXPECT_THAT(readFile(preferences->filePath()), Not(HasSubstr("sk-")));
        EXPECT_EQ(settings.claudeAPIKey(), std::nullopt);
    }
}

TEST(SecretServiceStoreTest, NeverStartsAKeyringThatIsNotRunning) {
    test::PrivateSessionBus bus(test::PrivateSessionBus::Keyring::none);
    test::UseSessionBus use(bus.address());
    SecretServiceStore store(300ms);
    EXPECT_THROW(store.secret(account), CredentialStoreError);
    EXPECT_THROW(store.storeSecret(account, "sk-ant"), CredentialStoreError);
    EXPECT_THROW(store.removeSecret(account), CredentialStoreError);
    EXPECT_FALSE(secretServiceRuns(bus.address()));
}
