#pragma once

// A HOME and XDG folders of a test's own for one run of the capture service
// program, with what the service stored there.

#include "VantorelShared/settings/AppSettings.h"
#include "VantorelShared/store/Capture.h"
#include "tests/support/TemporaryDirectory.h"

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vantorel::test {

// The whole file, or "" when it cannot be read.
std::string readAll(const std::filesystem::path& path);

class ServiceHome {
public:
    using Environment = std::map<std::string, std::optional<std::string>>;

    ServiceHome();

    std::filesystem::path home() const { return m_root / "home"; }
    std::filesystem::path config() const { return home() / ".config"; }
    std::filesystem::path data() const { return home() / ".local/share"; }
    std::filesystem::path cache() const { return home() / ".cache"; }
    std::filesystem::path runtime() const { return m_root / "runtime"; }
    std::filesystem::path tmp() const { return m_root / "tmp"; }
    std::filesystem::path dataFolder() const;
    std::filesystem::path databasePath() const { return dataFolder() / "captures.sqlite"; }
    std::filesystem::path errorFile() const { return m_root / "stderr.txt"; }

    // The service's settings, as the menu-bar app stores them; the key goes
    // to the session's Secret Service.
    AppSettings settings() const;

    // The service's environment in these folders, on the X server `display`.
    Environment environment(const std::string& display) const;
    // The same with the session's own variables (WAYLAND_DISPLAY, the bus)
    // in place of an X server.
    Environment environment(const Environment& session) const;

    // Rows stored so far, read without taking any lock the service needs.
    // Only once the service has opened the store (see storedRowCount).
    int storedRowCount() const;
    // Every row, oldest first; only once the service has ended.
    std::vector<Capture> storedRows() const;
    std::set<std::string> imageFiles() const;

private:
    TemporaryDirectory m_root;
};

} // namespace vantorel::test
