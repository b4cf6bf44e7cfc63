#include "VantorelCaptureService/ServiceInstanceLock.h"

#include "VantorelShared/system/StandardPaths.h"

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
    // Beside what it protects: every service of the user writes there,
    // whatever runtime folder its session gave it.
    return prepareDataFolder() / (std::string(captureServiceIdentifier) + ".lock");
}

} // namespace vantorel
