/*
 * Keeps secrets in a public map keyed by account name; while failing is set, every read, store and
 * removal throws CredentialStoreError before touching the map, so the map stays as it was.
 */
#pragma once

// A credential store in memory that can be told to fail, as a locked or
// absent keyring does.

#include "VantorelShared/settings/CredentialStore.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel::test {

class MemoryCredentialStore : public CredentialStore {
public:
    // The transparent comparator lets secret() look up a string_view without building a string.
    std::map<std::string, std::string, std::less<>> secrets;
    bool failing = false;

    std::optional<std::string> secret(std::string_view account) override {
        failIfAsked();
        const auto found = secrets.find(account);
        return found == secrets.end() ? std::nullopt : std::optional(found->second);
    }
    void storeSecret(std::string_view account, std::string_view value) override {
        failIfAsked();
        secrets[std::string(account)] = value;
    }
    void removeSecret(std::string_view account) override {
        failIfAsked();
        secrets.erase(std::string(account));
    }

private:
    // Checked on each call, so a test can flip failing between calls.
    void failIfAsked() const {
        if (failing)
            throw CredentialStoreError("The keyring is locked");
    }
};

} // namespace vantorel::test
