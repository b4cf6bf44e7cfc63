#include "VantorelShared/platform/x11/X11ScreenAccess.h"

#include "VantorelShared/platform/x11/XcbConnection.h"

#include <cstdlib>
#include <cstring>

namespace vantorel {

namespace {

// WAYLAND_DISPLAY is set: whatever X server DISPLAY names sees only the
// windows of X clients, not the desktop.
bool waylandSessionRunning() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return wayland != nullptr && *wayland != '\0';
}

bool rootWindowReadable(const XcbConnection& connection) {
    if (connection.hasError())
        return false;
    const xcb_screen_t* screen = screenOf(connection.get(), connection.screenNumber());
    if (screen == nullptr)
        return false;
    // Both questions go out before either answer is awaited.
    xcb_connection_t* c = connection.get();
    static constexpr char xwayland[] = "XWAYLAND";
    const auto extensionCookie = xcb_query_extension(c, std::strlen(xwayland), xwayland);
    const auto imageCookie = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, 1, 1, ~0u);
    XcbReply<xcb_query_extension_reply_t> extension(xcb_query_extension_reply(c, extensionCookie, nullptr));
    xcb_generic_error_t* rawError = nullptr;
    XcbReply<xcb_get_image_reply_t> image(xcb_get_image_reply(c, imageCookie, &rawError));
    const XcbError error(rawError);
    return extension && extension->present == 0 && image && !error;
}

} // namespace

bool X11ScreenAccess::hasPermission() {
    if (waylandSessionRunning())
        return false;
    const XcbConnection connection;
    return rootWindowReadable(connection);
}

bool X11ScreenAccess::requestPermission() {
    return hasPermission();
}

bool X11ScreenAccess::permitsReading(const XcbConnection& connection) {
    return !waylandSessionRunning() && rootWindowReadable(connection);
}

} // namespace vantorel
