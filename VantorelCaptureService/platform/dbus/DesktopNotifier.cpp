#include "VantorelCaptureService/platform/dbus/DesktopNotifier.h"

#include "VantorelShared/platform/dbus/SessionBus.h"

#include <gio/gio.h>
#include <utility>

namespace vantorel {

namespace {

constexpr const char* busName = "org.freedesktop.Notifications";
constexpr const char* objectPath = "/org/freedesktop/Notifications";
constexpr const char* interfaceName = "org.freedesktop.Notifications";

} // namespace

struct DesktopNotifier::Connection {
    GObjectPtr<GDBusConnection> bus;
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
    // A bus that accepts the socket but never finishes the handshake must
    // not hold the caller: the start-up or the capture loop.
    const CallDeadline deadline(m_callTimeout);
    auto bus = connectToBus(*address, deadline.cancellable(), nullptr);
    if (!bus)
        return nullptr;
    m_connection = std::make_shared<Connection>(Connection{std::move(bus)});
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

    GVariantPtr reply(g_dbus_connection_call_sync(
        bus->bus.get(), busName, objectPath, interfaceName, "Notify", arguments, G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, static_cast<int>(m_callTimeout.count()), nullptr, nullptr));
    if (!reply)
        return false;
    guint32 serverID = 0;
    g_variant_get(reply.get(), "(u)", &serverID);
    m_serverIDs[notification.identifier] = serverID;
    return true;
}

} // namespace vantorel
