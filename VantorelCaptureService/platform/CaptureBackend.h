#pragma once

// The capture service's parts for a session backend: what captures the
// displays, what tells whether the screen may be read, and what names the
// application in front. The one place where the service picks them.

#include "VantorelShared/capture/CaptureScheduler.h"
#include "VantorelShared/capture/ScreenAccess.h"
#include "VantorelShared/capture/ScreenCapturing.h"

#include <memory>

namespace vantorel {

class SessionBackend;

struct CaptureBackend {
    std::shared_ptr<ScreenCapturing> capturer;
    std::shared_ptr<ScreenAccess> access;
    // No value where the session cannot tell which application is in front.
    CaptureScheduler::ActiveAppBundle frontmostApplication;
};

// The parts for `session`, one of the library's built-in backends.
// Throws std::logic_error for a backend the service was built without.
CaptureBackend makeCaptureBackend(const SessionBackend& session);

} // namespace vantorel
