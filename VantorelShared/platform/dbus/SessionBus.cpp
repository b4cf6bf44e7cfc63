#include "VantorelShared/platform/dbus/SessionBus.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>

namespace vantorel {

std::optional<std::string> sessionBusAddress() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != '\0')
        return std::string(address);
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
        const std::string socket = std::string(runtime) + "/bus";
        struct stat status {};
        if (::stat(socket.c_str(), &status) == 0 && S_ISSOCK(status.st_mode))
            return "unix:path=" + socket;
    }
    return std::nullopt;
}

GObjectPtr<GDBusConnection> connectToBus(const std::string& address, GCancellable* cancellable,
                                         GError** error) {
    GObjectPtr<GDBusConnection> connection(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable, error));
    if (connection)
        g_dbus_connection_set_exit_on_close(connection.get(), FALSE);
    return connection;
}

CallDeadline::CallDeadline(std::chrono::milliseconds timeout)
    : m_cancellable(g_cancellable_new()), m_timeoutMs(static_cast<int>(timeout.count())),
      m_watchdog([this, timeout](std::stop_token stop) {
          std::mutex mutex;
          std::condition_variable_any wake;
          std::unique_lock lock(mutex);
          if (!wake.wait_for(lock, stop, timeout, [] { return false; }) && !stop.stop_requested())
              g_cancellable_cancel(m_cancellable.get());
      }) {}

} // namespace vantorel
