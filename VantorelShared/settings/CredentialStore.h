#pragma once

// The protected store that keeps secrets outside the preferences file. The
// settings read and write the AI service key through this interface; the
// Secret Service implementation lives in platform/dbus/SecretServiceStore.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vantorel {

// The store could not answer or refused the operation. The message never
// holds the secret.
class CredentialStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // The secret kept for `account`; no value when none is kept. Throws
    // CredentialStoreError when the store cannot be read (absent, locked,
    // failing, too slow).
    virtual std::optional<std::string> secret(std::string_view account) = 0;
    // Keeps `secret` for `account`, replacing any earlier one. Throws
    // CredentialStoreError when it was not kept.
    virtual void storeSecret(std::string_view account, std::string_view secret) = 0;
    // Removes what is kept for `account`; nothing kept is not an error.
    // Throws CredentialStoreError when it could not be removed.
    virtual void removeSecret(std::string_view account) = 0;
};

} // namespace vantorel
