#pragma once

// Posts user notifications through org.freedesktop.Notifications on the
// session bus. Owns one bus connection, opened on first use and opened again
// after it was lost. Safe to call from any thread; every call is bounded in
// time, and every failure (no bus, no notification server, a refusal) is
// swallowed: notifications are a courtesy, never a reason to stop capturing.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace vantorel {

class DesktopNotifier {
public:
    struct Notification {
        // Notifications with the same identifier replace each other instead
        // of stacking; the identifier also travels as the hint
        // "x-vantorel-identifier".
        std::string identifier;
        std::string title;
        std::string body;
    };

    explicit DesktopNotifier(std::string applicationName = "Vantorel",
                             std::chrono::milliseconds callTimeout = std::chrono::milliseconds(2000));
    ~DesktopNotifier();
    DesktopNotifier(const DesktopNotifier&) = delete;
    DesktopNotifier& operator=(const DesktopNotifier&) = delete;

    // The counterpart of asking for permission to show alerts: the
    // freedesktop protocol has no permission, so this only lets a server
    // that is started on demand come up. Nothing waits for its answer.
    void requestAuthorization();

    // Delivers the notification at once. Returns whether a server took it.
    bool post(const Notification& notification);

private:
    struct Connection;

    std::shared_ptr<Connection> connection();

    std::string m_applicationName;
    std::chrono::milliseconds m_callTimeout;
    std::mutex m_mutex;
    std::shared_ptr<Connection> m_connection;
    // The server's id for each identifier we posted, so that a later notice
    // with the same identifier replaces the earlier one.
    std::map<std::string, unsigned> m_serverIDs;
};

} // namespace vantorel
