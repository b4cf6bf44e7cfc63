/*
 * Resolves each folder from its XDG variable, falling back to a path under homeFolder, which tries
 * $HOME, then the password database, then the root folder. Nothing is cached: every call reads the
 * environment again.
 */
#include "VantorelShared/system/StandardPaths.h"

#include "VantorelShared/system/PrivateFolder.h"

#include <cstdlib>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace vantorel {

namespace {

// XDG rules: an unset, empty or relative value is ignored.
std::filesystem::path absoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    // Both a relative and an empty value fail the '/' test and yield the empty path, which callers
    // read as unset.
    if (value == nullptr || *value != '/')
        return {};
    return value;
}

} // namespace

std::filesystem::path homeFolder() {
    if (auto home = absoluteFromEnvironment("HOME"); !home.empty())
        return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system gives no size hint; 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A zero return alone is not enough: getpwuid_r also returns 0 with found null when the user
    // has no entry.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr)
        return found->pw_dir;
    // The root folder keeps every caller's path absolute.
    return "/";
}

std::filesystem::path applicationSupportFolder() {
    if (auto folder = absoluteFromEnvironment("XDG_DATA_HOME"); !folder.empty())
        return folder;
    return homeFolder() / ".local" / "share";
}

std::filesystem::path configFolder() {
    if (auto folder = absoluteFromEnvironment("XDG_CONFIG_HOME"); !folder.empty())
        return folder;
    return homeFolder() / ".config";
}

std::filesystem::path dataFolder() {
    return applicationSupportFolder() / appBundleIdentifier;
}

std::filesystem::path prepareDataFolder() {
    std::filesystem::path folder = dataFolder();
    // The returned error number is dropped here.
    makePrivateFolder(folder);
    return folder;
}

std::filesystem::path runtimeFolder() {
    // No fallback: the empty path when the variable is unset or not absolute.
    return absoluteFromEnvironment("XDG_RUNTIME_DIR");
}

std::filesystem::path temporaryFolder() {
    if (auto folder = absoluteFromEnvironment("TMPDIR"); !folder.empty())
        return folder;
    return "/tmp";
}

} // namespace vantorel
