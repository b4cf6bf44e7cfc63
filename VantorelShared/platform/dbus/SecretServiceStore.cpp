#include "VantorelShared/platform/dbus/SecretServiceStore.h"

#include "VantorelShared/platform/dbus/SessionBus.h"
#include "VantorelShared/system/StandardPaths.h"

#include <libsecret/secret.h>
#include <memory>
#include <string>

namespace vantorel {

namespace {

constexpr const char* secretServiceName = "org.freedesktop.secrets";

struct GHashTableDeleter {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct GListOfObjectsDeleter {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
struct SecretValueDeleter {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};

// Collects the GError of one call and turns it into our error.
class ErrorSlot {
public:
    GError** out() { return &m_error; }
    ~ErrorSlot() {
        if (m_error != nullptr)
            g_error_free(m_error);
    }
    [[noreturn]] void raise(const std::string& what, bool timedOut) const {
        std::string message = what;
        if (timedOut)
            message += ": the Secret Service did not answer in time";
        else if (m_error != nullptr)
            message += std::string(": ") + m_error->message;
        throw CredentialStoreError(message);
    }

private:
    GError* m_error = nullptr;
};

const SecretSchema* credentialSchema() {
    static const SecretSchema schema = {
        "org.vantorel.Vantorel.Credential",
        SECRET_SCHEMA_NONE,
        {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &schema;
}

// The attributes of the item for `account`; the texts must outlive the table.
std::unique_ptr<GHashTable, GHashTableDeleter> attributesFor(const std::string& account) {
    if (!g_utf8_validate(account.data(), static_cast<gssize>(account.size()), nullptr))
        throw CredentialStoreError("The account name is not valid UTF-8");
    std::unique_ptr<GHashTable, GHashTableDeleter> attributes(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(attributes.get(), const_cast<char*>("application"),
                        const_cast<char*>(appBundleIdentifier));
    g_hash_table_insert(attributes.get(), const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    return attributes;
}

// Whether a Secret Service runs on the session bus, asked on a connection
// of our own so that the answer follows the environment's bus at every call.
// Asking first matters: a call to an absent name would start a keyring by
// bus activation, and a freshly started keyring is locked and asks for its
// password.
void requireRunningService(const std::string& address, const CallDeadline& deadline) {
    ErrorSlot error;
    const auto connection = connectToBus(address, deadline.cancellable(), error.out());
    if (!connection)
        error.raise("Could not reach the session bus", deadline.expired());
    GVariantPtr reply(g_dbus_connection_call_sync(
        connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", secretServiceName), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, deadline.timeoutMs(), deadline.cancellable(), error.out()));
    if (!reply)
        error.raise("Could not ask the session bus for the Secret Service", deadline.expired());
    gboolean running = FALSE;
    g_variant_get(reply.get(), "(b)", &running);
    if (!running)
        throw CredentialStoreError("No Secret Service runs on the session bus");
}

// A Secret Service proxy of our own (not libsecret's shared one), released
// after each operation. libsecret reaches it over the process's session bus
// connection; that connection must not end the program when the bus goes
// away, as it would by default.
GObjectPtr<SecretService> openService(const CallDeadline& deadline) {
    const auto address = sessionBusAddress();
    if (!address)
        throw CredentialStoreError("No session bus to reach the Secret Service");
    requireRunningService(*address, deadline);

    ErrorSlot error;
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, deadline.cancellable(), error.out()));
    if (!bus)
        error.raise("Could not reach the session bus", deadline.expired());
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);

    GObjectPtr<SecretService> service(secret_service_open_sync(
        SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, deadline.cancellable(), error.out()));
    if (!service)
        error.raise("Could not open the Secret Service", deadline.expired());
    return service;
}

// Writing into a locked collection, or deleting from it, makes libsecret ask
// for an unlock prompt and wait for its answer; on a busy machine that wait
// can outlast the cancellation and never end. So a write first checks that
// the default collection is unlocked and refuses otherwise: the key is
// never worth a prompt the user did not ask for.
void requireUnlockedDefaultCollection(SecretService* service, const CallDeadline& deadline) {
    ErrorSlot error;
    GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, deadline.cancellable(), error.out()));
    if (!collection) {
        if (*error.out() != nullptr || deadline.expired())
            error.raise("Could not find the default keyring", deadline.expired());
        throw CredentialStoreError("The Secret Service has no default keyring");
    }
    if (secret_collection_get_locked(collection.get()))
        throw CredentialStoreError("The keyring for the key is locked");
    if (deadline.expired())
        throw CredentialStoreError("The Secret Service did not answer in time");
}

} // namespace

SecretServiceStore::SecretServiceStore(std::chrono::milliseconds timeout) : m_timeout(timeout) {}

std::optional<std::string> SecretServiceStore::secret(std::string_view account) {
    const std::string name(account);
    const auto attributes = attributesFor(name);
    CallDeadline deadline(m_timeout);
    const auto service = openService(deadline);

    // Secrets are loaded for unlocked items only: no unlock is asked for.
    ErrorSlot error;
    std::unique_ptr<GList, GListOfObjectsDeleter> items(secret_service_search_sync(
        service.get(), credentialSchema(), attributes.get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
        deadline.cancellable(), error.out()));
    if (items == nullptr && deadline.expired())
        error.raise("Could not read the key from the Secret Service", true);
    if (items == nullptr) {
        if (*error.out() != nullptr)
            error.raise("Could not read the key from the Secret Service", false);
        return std::nullopt;
    }

    bool locked = false;
    for (GList* node = items.get(); node != nullptr; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        if (secret_item_get_locked(item)) {
            locked = true;
            continue;
        }
        std::unique_ptr<SecretValue, SecretValueDeleter> value(secret_item_get_secret(item));
        if (!value)
            continue;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        return std::string(bytes, length);
    }
    if (locked)
        throw CredentialStoreError("The keyring holding the key is locked");
    return std::nullopt;
}

void SecretServiceStore::storeSecret(std::string_view account, std::string_view secret) {
    const std::string name(account);
    const auto attributes = attributesFor(name);
    CallDeadline deadline(m_timeout);
    const auto service = openService(deadline);

    std::unique_ptr<SecretValue, SecretValueDeleter> value(
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    requireUnlockedDefaultCollection(service.get(), deadline);
    const std::string label = std::string("Vantorel (") + name + ")";
    ErrorSlot error;
    if (!secret_service_store_sync(service.get(), credentialSchema(), attributes.get(),
                                   SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(),
                                   deadline.cancellable(), error.out()))
        error.raise("Could not store the key in the Secret Service", deadline.expired());
}

void SecretServiceStore::removeSecret(std::string_view account) {
    const std::string name(account);
    const auto attributes = attributesFor(name);
    CallDeadline deadline(m_timeout);
    const auto service = openService(deadline);

    requireUnlockedDefaultCollection(service.get(), deadline);
    ErrorSlot error;
    // False without an error means there was nothing to remove.
    if (!secret_service_clear_sync(service.get(), credentialSchema(), attributes.get(),
                                   deadline.cancellable(), error.out()) &&
        (*error.out() != nullptr || deadline.expired()))
        error.raise("Could not remove the key from the Secret Service", deadline.expired());
}

} // namespace vantorel
