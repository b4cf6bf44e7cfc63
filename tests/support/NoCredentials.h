#pragma once

// A credential store that keeps nothing, for tests whose settings never
// touch the AI service key.

#include "VantorelShared/settings/CredentialStore.h"

namespace vantorel::test {

class NoCredentials final : public CredentialStore {
public:
    std::optional<std::string> secret(std::string_view) override { return std::nullopt; }
    void storeSecret(std::string_view, std::string_view) override {}
    void removeSecret(std::string_view) override {}
};

} // namespace vantorel::test
