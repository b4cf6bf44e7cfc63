#include "Vantorel/state/LoginItem.h"

#include "VantorelShared/system/StandardPaths.h"

#include <QCoreApplication>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string_view>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace vantorel {

namespace {

std::string trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return std::string(text);
}

// Whether the entry's main group says Hidden=true: the user (or the desktop's
// startup settings) switched the item off.
bool isHidden(const std::filesystem::path& entry) {
    std::ifstream file(entry);
    std::string line;
    bool inMainGroup = false;
    while (std::getline(file, line)) {
        const std::string text = trimmed(line);
        if (text.empty() || text.front() == '#')
            continue;
        if (text.front() == '[') {
            inMainGroup = text == "[Desktop Entry]";
            continue;
        }
        const auto equals = text.find('=');
        if (!inMainGroup || equals == std::string::npos || trimmed(text.substr(0, equals)) != "Hidden")
            continue;
        return trimmed(text.substr(equals + 1)) == "true";
    }
    return false;
}

// The program as one quoted argument of Exec: inside quotes `"`, `` ` ``,
// `$` and `\` are escaped with a backslash, then every backslash is doubled
// again by the string escaping of desktop entries; `%` is written `%%`.
std::string execArgument(const std::string& program) {
    std::string quoted = "\"";
    for (const char c : program) {
        if (c == '"' || c == '`' || c == '$')
            quoted += "\\\\";
        if (c == '\\')
            quoted += "\\\\\\";
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    return quoted + "\"";
}

} // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(std::filesystem::path autostartFolder,
                                             std::filesystem::path serviceProgram, Launcher launch)
    : m_autostartFolder(std::move(autostartFolder)), m_serviceProgram(std::move(serviceProgram)),
      m_launch(std::move(launch)) {}

std::filesystem::path XdgAutostartLoginItem::entryPath() const {
    return m_autostartFolder / (std::string(captureServiceIdentifier) + ".desktop");
}

LoginItemStatus XdgAutostartLoginItem::status() {
    if (::access(m_serviceProgram.c_str(), X_OK) != 0)
        return LoginItemStatus::notFound;
    std::error_code error;
    if (!std::filesystem::exists(entryPath(), error))
        return LoginItemStatus::notRegistered;
    return isHidden(entryPath()) ? LoginItemStatus::requiresApproval : LoginItemStatus::enabled;
}

std::string XdgAutostartLoginItem::entryText(const std::filesystem::path& program) {
    std::ostringstream text;
    text << "[Desktop Entry]\n"
         << "Type=Application\n"
         << "Name=Vantorel Capture Service\n"
         << "Comment=Captures the screens so that Vantorel can search them\n"
         << "Exec=" << execArgument(program.string()) << "\n"
         << "Terminal=false\n"
         << "NoDisplay=true\n";
    return text.str();
}

void XdgAutostartLoginItem::registerItem() {
    const std::string program = m_serviceProgram.string();
    if (!m_serviceProgram.is_absolute() || program.find_first_of("\n\r") != std::string::npos)
        throw LoginItemError("the capture service's path cannot be written to an autostart entry");
    std::error_code error;
    std::filesystem::create_directories(m_autostartFolder, error);
    // Written aside and renamed, so that a session starting meanwhile never
    // reads half an entry.
    const auto entry = entryPath();
    const auto aside = std::filesystem::path(entry.string() + ".new");
    {
        std::ofstream file(aside, std::ios::trunc);
        file << entryText(m_serviceProgram);
        file.close();
        if (!file)
            throw LoginItemError("could not write " + aside.string());
    }
    std::filesystem::rename(aside, entry, error);
    if (error) {
        std::filesystem::remove(aside, error);
        throw LoginItemError("could not write " + entry.string());
    }
    if (m_launch)
        m_launch(m_serviceProgram);
}

std::filesystem::path autostartFolder() {
    return configFolder() / "autostart";
}

std::filesystem::path serviceProgramBesideApp() {
    return std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) /
           "VantorelCaptureService";
}

bool launchDetached(const std::filesystem::path& program) {
    // A session of its own, as a login would give it: Ctrl+C in the terminal
    // that started the app, or the app's end, does not reach the service.
    // Between fork and exec only async-signal-safe calls.
    const std::string path = program.string();
    char* const arguments[] = {const_cast<char*>(path.c_str()), nullptr};
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        ::setsid();
        if (::fork() != 0)
            ::_exit(0);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
        }
        // None of the app's files, X connection or store included.
        ::close_range(3, ~0U, 0);
        if (::chdir("/") != 0)
            ::_exit(127);
        ::execv(path.c_str(), arguments);
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace vantorel
