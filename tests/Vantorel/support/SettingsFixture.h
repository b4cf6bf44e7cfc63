#pragma once

// The settings the window's tests work on: a real preferences suite in a
// temporary folder and a credential store in memory that can be told to
// fail, with the raw store beside them to plant and inspect values.

#include "VantorelShared/settings/AppSettings.h"
#include "VantorelShared/settings/PreferencesStore.h"
#include "tests/support/MemoryCredentialStore.h"
#include "tests/support/TemporaryDirectory.h"

#include <memory>

namespace vantorel::test {

struct SettingsFixture {
    TemporaryDirectory root;
    std::shared_ptr<PreferencesStore> store = std::make_shared<PreferencesStore>(root / "suite");
    std::shared_ptr<MemoryCredentialStore> credentials = std::make_shared<MemoryCredentialStore>();
    AppSettings settings{store, credentials};
};

} // namespace vantorel::test
