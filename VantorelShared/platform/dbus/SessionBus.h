#pragma once

// What every talker on the D-Bus session bus needs: where the bus is,
// owning pointers for GLib objects, a connection of our own, and a deadline
// that cancels calls which take too long. The service's notifications and
// the library's Secret Service store both use them; neither ever launches
// a bus, and no call may hold its caller for long.

#include <chrono>
#include <gio/gio.h>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

namespace vantorel {

struct GObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;

struct GVariantDeleter {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantDeleter>;

struct GErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

// DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus when that socket
// exists; no value otherwise (GIO's fallback of launching a bus is not used).
std::optional<std::string> sessionBusAddress();

// A private connection to the message bus at `address` that does not end
// the program when the bus goes away. Null on failure, with `error` set.
GObjectPtr<GDBusConnection> connectToBus(const std::string& address, GCancellable* cancellable,
                                         GError** error);

// Cancels its cancellable once `timeout` has passed, so that every call
// given it ends in time, whatever the peer does.
class CallDeadline {
public:
    explicit CallDeadline(std::chrono::milliseconds timeout);
    CallDeadline(const CallDeadline&) = delete;
    CallDeadline& operator=(const CallDeadline&) = delete;

    GCancellable* cancellable() const { return m_cancellable.get(); }
    bool expired() const { return g_cancellable_is_cancelled(m_cancellable.get()); }
    // The timeout in milliseconds, for calls that take one of their own.
    int timeoutMs() const { return m_timeoutMs; }

private:
    GObjectPtr<GCancellable> m_cancellable;
    int m_timeoutMs;
    // Declared last: stopped and joined before the cancellable goes.
    std::jthread m_watchdog;
};

} // namespace vantorel
