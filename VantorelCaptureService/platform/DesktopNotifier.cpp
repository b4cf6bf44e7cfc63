#include "VantorelCaptureService/platform/DesktopNotifier.h"

#include <cstdlib>
#include <filesystem>
#include <gio/gio.h>
#include <optional>
#include <utility>

namespace vantorel {

namespace {

constexpr const char* busName = "org.freedesktop.Notifications";
constexpr const char* objectPath = "/org/freedesktop/Notifications";
constexpr const char* interfaceName = "org.freedesktop.Notifications";

struct GObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct GErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
struct GVariantDeleter {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};

// The session bus address without GIO's fallback of launching a new bus on
// the X display: a service with no session bus simply has no notifications.
std::optional<std::string> sessionBusAddress() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != '\0')
        return std::string(address);
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
        std::error_code error;
        const auto socket = std::filesystem::path(runtime) / "bus";
        if (std::filesystem::is_socket(socket, error))
            return "unix:path=" + socket.string();
    }
    return std::nullopt;
}

} // namespace

struct DesktopNotifier::Connection {
    std::unique_ptr<GDBusConnection, GObjectDeleter> bus;
};

DesktopNotifier::DesktopNotifier(std::string applicationName, std::chrono::milliseconds callTimeout)
    : m_applicationName(std::move(applicationName)), m_callTimeout(callTimeout) {}

DesktopNotifier::~DesktopNotifier() = default;

std::shared_ptr<DesktopNotifier::Connection> DesktopNotifier::connection() {
    if (m_connection && !g_dbus_connection_is_closed(m_connection->bus.get()))
        return m_connection;
    m_connection.reset();
    const auto address = sessionBusAddress();
    if (!address)
        return nullptr;
    GError* rawError = nullptr;
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* bus =
        g_dbus_connection_new_for_address_sync(address->c_str(), flags, nullptr, nullptr, &rawError);
    std::unique_ptr<GError, GErrorDeleter> error(rawError);
    if (bus == nullptr)
        return nullptr;
    // The process, not GIO, decides when it ends.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    m_connection =
        std::make_shared<Connection>(Connection{std::unique_ptr<GDBusConnection, GObjectDeleter>(bus)});
    return m_connection;
}

void DesktopNotifier::requestAuthorization() {
    std::lock_guard lock(m_mutex);
    auto bus = connection();
    if (!bus)
        return;
    g_dbus_connection_call(bus->bus.get(), busName, objectPath, interfaceName, "GetCapabilities", nullptr,
                           nullptr, G_DBUS_CALL_FLAGS_NONE, static_cast<int>(m_callTimeout.count()), nullptr,
                           nullptr, nullptr);
}

bool DesktopNotifier::post(const Notification& notification) {
    std::lock_guard lock(m_mutex);
    auto bus = connection();
    if (!bus)
        return false;

    const auto previous = m_serverIDs.find(notification.identifier);
    const unsigned replacesID = previous == m_serverIDs.end() ? 0 : previous->second;

    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "x-vantorel-identifier",
                          g_variant_new_string(notification.identifier.c_str()));
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariant* arguments =
        g_variant_new("(susssasa{sv}i)", m_applicationName.c_str(), replacesID, "",
                      notification.title.c_str(), notification.body.c_str(), &actions, &hints, -1);

    GError* rawError = nullptr;
    GVariant* rawReply = g_dbus_connection_call_sync(
        bus->bus.get(), busName, objectPath, interfaceName, "Notify", arguments, G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, static_cast<int>(m_callTimeout.count()), nullptr, &rawError);
    std::unique_ptr<GError, GErrorDeleter> error(rawError);
    std::unique_ptr<GVariant, GVariantDeleter> reply(rawReply);
    if (!reply)
        return false;
    guint32 serverID = 0;
    g_variant_get(reply.get(), "(u)", &serverID);
    m_serverIDs[notification.identifier] = serverID;
    return true;
}

} // namespace vantorel
