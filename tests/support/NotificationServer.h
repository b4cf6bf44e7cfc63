#pragma once

// A stand-in notification server for tests: owns org.freedesktop.Notifications
// on the session bus named by DBUS_SESSION_BUS_ADDRESS and records every
// Notify call. Runs its own GLib main loop on a private thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantorel::test {

class NotificationServer {
public:
    struct Received {
        std::string applicationName;
        std::uint32_t replacesID = 0;
        std::string summary;
        std::string body;
        std::string identifierHint; // the "x-vantorel-identifier" hint
        std::uint32_t assignedID = 0;
    };

    // Throws when the name cannot be owned within a few seconds.
    NotificationServer();
    ~NotificationServer();
    NotificationServer(const NotificationServer&) = delete;
    NotificationServer& operator=(const NotificationServer&) = delete;

    std::vector<Received> received() const;
    // The name of every method called on the server, in order.
    std::vector<std::string> methodCalls() const;
    // Waits until at least `count` notifications arrived or the timeout ran out.
    bool waitFor(std::size_t count, std::chrono::milliseconds timeout) const;

    struct State;

private:
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

} // namespace vantorel::test
