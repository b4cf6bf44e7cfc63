#pragma once

// The one capture service of a user: two would store every capture twice.
// The service holds an exclusive flock on a lock file for its whole life; the
// system releases it however the process ends, so a crashed service never
// blocks the next one.

#include "VantorelShared/system/FileDescriptorIO.h"

#include <filesystem>

namespace vantorel {

class ServiceInstanceLock {
public:
    enum class State {
        // This process holds the lock.
        held,
        // Another process holds it: a capture service is running.
        heldElsewhere,
        // The lock file could not be made or locked; nothing can be told,
        // and the service runs: a capture service that does not run is
        // worse than one that might run twice.
        unavailable,
    };

    // Tries the lock once, without waiting. The file is made for the user
    // only when missing and never written.
    explicit ServiceInstanceLock(const std::filesystem::path& lockFile);

    State state() const { return m_state; }

    // "org.vantorel.Vantorel.CaptureService.lock" in the data folder (made
    // when missing), the one every service of the user stores into.
    static std::filesystem::path defaultLockFile();

private:
    FileDescriptor m_file;
    State m_state = State::unavailable;
};

} // namespace vantorel
