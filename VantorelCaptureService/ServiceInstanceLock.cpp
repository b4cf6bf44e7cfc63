#include "VantorelCaptureService/ServiceInstanceLock.h"

#include "VantorelShared/settings/StandardPaths.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>

namespace vantorel {

ServiceInstanceLock::ServiceInstanceLock(const std::filesystem::path& lockFile)
    : m_file(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
    if (!m_file)
        return;
    int result = 0;
    do
        result = ::flock(m_file.get(), LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0)
        m_state = State::held;
    else if (errno == EWOULDBLOCK)
        m_state = State::heldElsewhere;
}

std::filesystem::path ServiceInstanceLock::defaultLockFile() {
    const std::string name = std::string(captureServiceIdentifier) + ".lock";
    if (const auto runtime = runtimeFolder(); !runtime.empty() && std::filesystem::is_directory(runtime))
        return runtime / name;
    return prepareDataFolder() / name;
}

} // namespace vantorel
