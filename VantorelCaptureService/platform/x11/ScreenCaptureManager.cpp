#include "VantorelCaptureService/platform/x11/ScreenCaptureManager.h"

#include "VantorelCaptureService/platform/x11/X11ScreenGrabber.h"
#include "VantorelShared/capture/ScreenCaptureError.h"
#include "VantorelShared/platform/x11/X11DisplayList.h"
#include "VantorelShared/platform/x11/X11ScreenAccess.h"
#include "VantorelShared/platform/x11/XcbConnection.h"

namespace vantorel {

std::vector<CapturedDisplay> ScreenCaptureManager::captureDisplays(const std::vector<std::uint32_t>& ids) {
    XcbConnection connection;
    if (!X11ScreenAccess::permitsReading(connection))
        throw ScreenCaptureError(ScreenCaptureError::Code::permissionDenied);

    const DisplayList displays = X11DisplayList::read(connection.get(), connection.screenNumber());
    X11ScreenGrabber grabber(connection);
    std::vector<CapturedDisplay> result;
    for (const std::uint32_t id : ids) {
        const DisplayInfo* display = displays.find(id);
        if (display == nullptr)
            continue;
        auto image = grabber.grab(display->x, display->y, display->width, display->height);
        if (image)
            result.push_back(CapturedDisplay{id, std::move(*image)});
    }
    return result;
}

std::vector<std::uint32_t> ScreenCaptureManager::availableDisplayIDs() {
    return X11DisplayList().currentDisplays().ids(DisplayList::maximumActiveCount);
}

} // namespace vantorel
