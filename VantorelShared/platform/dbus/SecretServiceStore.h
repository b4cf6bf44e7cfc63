#pragma once

// The credential store on the Secret Service (org.freedesktop.secrets on the
// session bus), through libsecret. A secret is one item in the default
// collection with the attributes application = the app's bundle identifier
// and account = the account name, so both programs of the user find the same
// item.
//
// Every operation is bounded by `timeout`: a keyring that does not answer in
// time counts as failing. Before talking to the Secret Service, each
// operation asks the session bus named by the environment (on a connection
// of its own) whether one runs: the store never starts a Secret Service by
// bus activation, and never asks to unlock a locked keyring, because the
// password prompt would block the caller. A locked item reads as failing,
// and a store into a locked collection fails.

#include "VantorelShared/settings/CredentialStore.h"

#include <chrono>

namespace vantorel {

class SecretServiceStore final : public CredentialStore {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{3000};

    explicit SecretServiceStore(std::chrono::milliseconds timeout = defaultTimeout);

    std::optional<std::string> secret(std::string_view account) override;
    void storeSecret(std::string_view account, std::string_view secret) override;
    void removeSecret(std::string_view account) override;

private:
    std::chrono::milliseconds m_timeout;
};

} // namespace vantorel
