#pragma once

// The capture service's screen capturer in a Wayland session. Each call
// reads the compositor's outputs on a connection of its own, takes one image
// of the whole desktop through the screenshot portal and cuts it into the
// requested displays, so a compositor or portal that went away only fails
// the calls made while it is gone.

#include "VantorelShared/capture/ScreenCapturing.h"
#include "VantorelShared/platform/wayland/PortalScreenshot.h"

#include <chrono>
#include <cstdint>
#include <vector>

namespace vantorel {

class PortalScreenCapturer final : public ScreenCapturing {
public:
    explicit PortalScreenCapturer(std::chrono::milliseconds portalTimeout = std::chrono::seconds(10));

    // Throws ScreenCaptureError when the screen may not be read (no
    // compositor, no portal, or the portal refused), and WaylandError when
    // the outputs or the image cannot be read or do not match: nothing of
    // the call is returned then. Ids that match no display are left out,
    // and when none matches, the portal is not asked.
    std::vector<CapturedDisplay> captureDisplays(const std::vector<std::uint32_t>& ids) override;
    // The first 16 outputs in the compositor's order; empty when unknown.
    std::vector<std::uint32_t> availableDisplayIDs() override;

private:
    PortalScreenshot m_portal;
};

} // namespace vantorel
