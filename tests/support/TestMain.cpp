// Every test program runs with HOME, the XDG folders (the runtime folder
// included) and TMPDIR pointing into a private temporary folder, so that no
// test reads or writes the real ones.

#include "tests/support/TemporaryDirectory.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>

int main(int argc, char** argv) {
    std::optional<vantorel::test::TemporaryDirectory> root;
    root.emplace();
    const auto set = [&](const char* name, const char* child) {
        const auto folder = root->path() / child;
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
    std::filesystem::permissions(root->path() / "runtime", std::filesystem::perms::owner_all);

    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Remove the folder before TMPDIR stops pointing into it.
    root.reset();
    return result;
}
