#include "VantorelCaptureService/ScreenCaptureManager.h"

#include "VantorelCaptureService/ScreenCaptureError.h"
#include "VantorelCaptureService/X11ScreenGrabber.h"
#include "VantorelShared/platform/X11DisplayList.h"
#include "VantorelShared/platform/XcbConnection.h"

#include <cstdlib>
#include <cstring>

namespace vantorel {

namespace {

bool inWaylandSession() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return wayland != nullptr && *wayland != '\0';
}

// Reachable, not Xwayland (which sees no Wayland window), and willing to hand
// out the root window's pixels. Both questions go out before either answer is
// awaited.
bool canReadScreen(const XcbConnection& connection) {
    if (connection.hasError())
        return false;
    const xcb_screen_t* screen = screenOf(connection.get(), connection.screenNumber());
    if (screen == nullptr)
        return false;
    xcb_connection_t* c = connection.get();
    static constexpr char xwayland[] = "XWAYLAND";
    const auto extensionCookie = xcb_query_extension(c, std::strlen(xwayland), xwayland);
    const auto imageCookie = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, 1, 1, ~0u);
    XcbReply<xcb_query_extension_reply_t> extension(xcb_query_extension_reply(c, extensionCookie, nullptr));
    xcb_generic_error_t* rawError = nullptr;
    XcbReply<xcb_get_image_reply_t> image(xcb_get_image_reply(c, imageCookie, &rawError));
    XcbError error(rawError);
    return extension && extension->present == 0 && image && !error;
}

} // namespace

std::vector<CapturedDisplay> ScreenCaptureManager::captureDisplays(const std::vector<std::uint32_t>& ids) {
    if (inWaylandSession())
        throw ScreenCaptureError(ScreenCaptureError::Code::permissionDenied);
    XcbConnection connection;
    if (!canReadScreen(connection))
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

bool ScreenCaptureManager::hasPermission() const {
    if (inWaylandSession())
        return false;
    const XcbConnection connection;
    return canReadScreen(connection);
}

} // namespace vantorel
