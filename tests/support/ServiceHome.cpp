/*
 * Lays out a private home, XDG folders, runtime folder and temporary folder under one temporary
 * root, all created in the constructor. From these it builds the service's environment and
 * settings, and then reads back what the service left: the row count, the rows themselves, and the
 * image files under the data folder. The root and everything in it go when the object goes.
 */
#include "tests/support/ServiceHome.h"

#include "VantorelShared/platform/dbus/SecretServiceStore.h"
#include "VantorelShared/settings/PreferencesStore.h"
#include "VantorelShared/store/DatabaseManager.h"
#include "VantorelShared/system/StandardPaths.h"
#include "tests/support/StoredRowCount.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace vantorel::test {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file leaves the stream failed, and the range is then empty.
    return {std::istreambuf_iterator<char>(in), {}};
}

ServiceHome::ServiceHome() {
    for (const auto& folder : {home(), config(), data(), cache(), runtime(), tmp()})
        fs::create_directories(folder);
    // Limited to its owner (0700), as the XDG base directory rules ask of XDG_RUNTIME_DIR.
    fs::permissions(runtime(), fs::perms::owner_all);
}

fs::path ServiceHome::dataFolder() const {
    return data() / appBundleIdentifier;
}

AppSettings ServiceHome::settings() const {
    return AppSettings(std::make_shared<PreferencesStore>(config() / AppSettings::defaultSuiteName),
                       std::make_shared<SecretServiceStore>());
}

ServiceHome::Environment ServiceHome::environment(const std::string& display) const {
    return environment(Environment{{"DISPLAY", display}});
}

ServiceHome::Environment ServiceHome::environment(const Environment& session) const {
    Environment variables{{"HOME", home().string()},
                          {"XDG_CONFIG_HOME", config().string()},
                          {"XDG_DATA_HOME", data().string()},
                          {"XDG_CACHE_HOME", cache().string()},
                          {"XDG_RUNTIME_DIR", runtime().string()},
                          {"TMPDIR", tmp().string()},
                          {"OMP_THREAD_LIMIT", std::nullopt}};
    // Session entries are laid over the folder variables, so a session that names one of them
    // replaces it, and any others are added.
    for (const auto& [name, value] : session)
        variables[name] = value;
    return variables;
}

int ServiceHome::storedRowCount() const {
    return test::storedRowCount(databasePath());
}

std::vector<Capture> ServiceHome::storedRows() const {
    DatabaseManager store(databasePath().string());
    // At most the 1000 rows fetchRecent returns, turned round so that they run oldest first.
    auto rows = store.fetchRecent(1000);
    std::reverse(rows.begin(), rows.end());
    return rows;
}

std::set<std::string> ServiceHome::imageFiles() const {
    std::set<std::string> files;
    std::error_code error;
    // The error_code form yields an empty set when no captures folder exists, instead of throwing.
    // Names are relative to the data folder, so each one begins with "captures/".
    for (const auto& entry : fs::recursive_directory_iterator(dataFolder() / "captures", error))
        if (entry.is_regular_file())
            files.insert(fs::relative(entry.path(), dataFolder()).string());
    return files;
}

} // namespace vantorel::test
