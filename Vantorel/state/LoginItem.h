#pragma once

// The capture service's login item: an XDG autostart entry in
// $XDG_CONFIG_HOME/autostart named by the service's identifier, whose Exec is
// the absolute path of the service program. Status: the program missing is
// "not found"; no entry is "not registered"; an entry the user switched off
// (Hidden=true) "requires approval"; any other entry is "enabled".

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace vantorel {

enum class LoginItemStatus { notRegistered, enabled, requiresApproval, notFound };

// The entry could not be written. The message names the file.
class LoginItemError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class LoginItemService {
public:
    virtual ~LoginItemService() = default;
    virtual LoginItemStatus status() = 0;
    // Throws LoginItemError.
    virtual void registerItem() = 0;
};

class XdgAutostartLoginItem final : public LoginItemService {
public:
    // Starts a program once, detached from this process; false when it could
    // not be started.
    using Launcher = std::function<bool(const std::filesystem::path& program)>;

    // Registering writes the entry, then starts the service once through
    // `launch`, as logging in would, so that it captures from now on.
    XdgAutostartLoginItem(std::filesystem::path autostartFolder, std::filesystem::path serviceProgram,
                          Launcher launch);

    LoginItemStatus status() override;
    void registerItem() override;

    std::filesystem::path entryPath() const;
    // The entry's text for a service program at `program` (absolute).
    static std::string entryText(const std::filesystem::path& program);

private:
    std::filesystem::path m_autostartFolder;
    std::filesystem::path m_serviceProgram;
    Launcher m_launch;
};

// $XDG_CONFIG_HOME/autostart.
std::filesystem::path autostartFolder();
// The service program installed beside the running app.
std::filesystem::path serviceProgramBesideApp();
// Starts `program` without arguments in a process of its own that outlives
// this one.
bool launchDetached(const std::filesystem::path& program);

} // namespace vantorel
