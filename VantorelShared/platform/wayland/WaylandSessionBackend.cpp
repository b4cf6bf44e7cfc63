#include "VantorelShared/platform/wayland/WaylandSessionBackend.h"

#include "VantorelShared/platform/wayland/WaylandConnection.h"
#include "VantorelShared/platform/wayland/WaylandDisplayList.h"
#include "VantorelShared/platform/wayland/WaylandScreenAccess.h"

namespace vantorel {

bool WaylandSessionBackend::servesThisSession() const {
    return !WaylandConnection().hasError();
}

std::unique_ptr<DisplayListing> WaylandSessionBackend::makeDisplayListing() const {
    return std::make_unique<WaylandDisplayList>();
}

std::unique_ptr<ScreenAccess> WaylandSessionBackend::makeScreenAccess() const {
    return std::make_unique<WaylandScreenAccess>();
}

const SessionBackend& waylandSessionBackend() {
    static const WaylandSessionBackend backend;
    return backend;
}

} // namespace vantorel
