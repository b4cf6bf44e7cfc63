#pragma once

// A D-Bus session bus of the test's own, started by session-fixture.sh in a
// temporary folder, with or without an unlocked gnome-keyring Secret Service
// on it, and stopped (keyring included) when the object goes away. While an
// `UseSessionBus` lives, DBUS_SESSION_BUS_ADDRESS names the bus.

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TemporaryDirectory.h"

#include <optional>
#include <string>

namespace vantorel::test {

class PrivateSessionBus {
public:
    enum class Keyring { none, unlocked };
    explicit PrivateSessionBus(Keyring keyring);
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    std::string address() const;

private:
    TemporaryDirectory m_folder;
};

// Points DBUS_SESSION_BUS_ADDRESS at `address` (or unsets it for no value)
// and puts the earlier value back when it goes away.
class UseSessionBus : public ScopedEnvironment {
public:
    explicit UseSessionBus(const std::optional<std::string>& address)
        : ScopedEnvironment("DBUS_SESSION_BUS_ADDRESS", address) {}
};

} // namespace vantorel::test
