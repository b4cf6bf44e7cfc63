#include "VantorelShared/platform/wayland/WaylandScreenAccess.h"

#include "VantorelShared/platform/wayland/PortalScreenshot.h"
#include "VantorelShared/platform/wayland/WaylandConnection.h"
#include "VantorelShared/platform/wayland/WaylandError.h"

namespace vantorel {

bool WaylandScreenAccess::hasPermission() {
    if (WaylandConnection().hasError())
        return false;
    return PortalScreenshot().available();
}

bool WaylandScreenAccess::requestPermission() {
    if (WaylandConnection().hasError())
        return false;
    // A desktop that shows a dialog here waits for the user.
    PortalScreenshot portal(std::chrono::minutes(2));
    try {
        return portal.take().outcome == PortalScreenshot::Outcome::taken;
    } catch (const WaylandError&) {
        return false;
    }
}

} // namespace vantorel
