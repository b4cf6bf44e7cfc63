#pragma once

// The capture service's screen capturer on X11. It keeps nothing between
// calls: each call opens its own connection to the X server named by
// $DISPLAY, so a server that went away (a logout, a crash) only fails the
// calls made while it is gone, and calls may run on any thread at once.

#include "VantorelShared/capture/ScreenCapturing.h"

#include <cstdint>
#include <vector>

namespace vantorel {

class ScreenCaptureManager final : public ScreenCapturing {
public:
    ScreenCaptureManager() = default;

    // Throws ScreenCaptureError when the screen may not be read (checked
    // first, before the server is asked for anything else) and X11Error when
    // the display list or any image cannot be read: nothing of the call is
    // returned then. Ids that match no display are left out; a repeated id
    // is captured again.
    std::vector<CapturedDisplay> captureDisplays(const std::vector<std::uint32_t>& ids) override;
    // The first 16 displays in the server's order; empty when unknown.
    std::vector<std::uint32_t> availableDisplayIDs() override;
};

} // namespace vantorel
