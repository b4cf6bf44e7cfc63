#include "tests/support/PrivateHome.h"

#include <cstdlib>
#include <filesystem>

namespace vantorel::test {

PrivateHome::PrivateHome() {
    m_root.emplace();
    const auto set = [&](const char* name, const char* child) {
        const auto folder = m_root->path() / child;
        std::filesystem::create_directories(folder);
        ::setenv(name, folder.c_str(), 1);
    };
    set("HOME", "home");
    set("XDG_CONFIG_HOME", "home/.config");
    set("XDG_DATA_HOME", "home/.local/share");
    set("XDG_CACHE_HOME", "home/.cache");
    set("TMPDIR", "tmp");
    // No session bus of the user's is reachable through its runtime folder:
    // tests that need a bus get a private one.
    set("XDG_RUNTIME_DIR", "runtime");
    std::filesystem::permissions(m_root->path() / "runtime", std::filesystem::perms::owner_all);
}

// Removes the folder before TMPDIR stops pointing into it.
PrivateHome::~PrivateHome() {
    m_root.reset();
}

} // namespace vantorel::test
