#include "VantorelCaptureService/platform/wayland/WaylandCaptureBackend.h"

#include "VantorelCaptureService/platform/wayland/PortalScreenCapturer.h"
#include "VantorelShared/platform/wayland/WaylandScreenAccess.h"

#include <optional>
#include <string>

namespace vantorel {

CaptureBackend makeWaylandCaptureBackend() {
    return {.capturer = std::make_shared<PortalScreenCapturer>(),
            .access = std::make_shared<WaylandScreenAccess>(),
            .frontmostApplication = [] { return std::optional<std::string>(); }};
}

} // namespace vantorel
