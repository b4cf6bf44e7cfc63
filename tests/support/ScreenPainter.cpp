/*
 * Opens an XCB connection of its own to the named server and uploads the image to the root window
 * in horizontal strips of Z-pixmap data through a fresh graphics context. It then waits for one
 * reply. The server handles requests in order, so the function returns only once every strip has
 * been drawn.
 */
#include "tests/support/ScreenPainter.h"

#include "VantorelShared/platform/x11/XcbConnection.h"

#include <algorithm>
#include <stdexcept>

namespace vantorel::test {

void paintOnRootWindow(const std::string& displayName, int x, int y, const CapturedImage& image) {
    const XcbConnection connection(displayName);
    if (connection.hasError())
        throw std::runtime_error("cannot reach the X server " + displayName);
    xcb_connection_t* c = connection.get();
    const xcb_screen_t* screen = screenOf(c, connection.screenNumber());
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, screen->root, 0, nullptr);
    // Strips that stay under the core protocol's request size. The servers
    // here take 32-bit little-endian pixels of depth 24: the image's own
    // layout, filler ignored.
    const int width = static_cast<int>(image.width);
    const int height = static_cast<int>(image.height);
    // Rows per strip, at least one: a 3840-pixel image with 15360 bytes per row gives 200000 /
    // 15360 = 13 rows.
    const int strip = std::max(1, static_cast<int>(200'000 / image.bytesPerRow));
    for (int top = 0; top < height; top += strip) {
        // The last strip takes only the rows left: 1080 rows in 13-row strips end with one row.
        const int rows = std::min(strip, height - top);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, gc, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(rows), static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y + top), 0, 24,
                      static_cast<std::uint32_t>(rows * image.bytesPerRow),
                      image.pixels.data() + static_cast<std::ptrdiff_t>(top) * image.bytesPerRow);
    }
    xcb_free_gc(c, gc);
    // PutImage sends no reply, so a GetInputFocus round trip stands in. A null reply means the
    // connection failed before the strips were handled.
    const XcbReply<xcb_get_input_focus_reply_t> sync(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (!sync)
        throw std::runtime_error("the X server " + displayName + " did not take the picture");
}

} // namespace vantorel::test
