#include "VantorelCaptureService/platform/wayland/PortalScreenCapturer.h"

#include "VantorelCaptureService/platform/wayland/PngScreenImage.h"
#include "VantorelShared/capture/ScreenCaptureError.h"
#include "VantorelShared/platform/wayland/WaylandConnection.h"
#include "VantorelShared/platform/wayland/WaylandDisplayList.h"
#include "VantorelShared/platform/wayland/WaylandError.h"

#include <algorithm>
#include <cmath>

namespace vantorel {

namespace {

struct Layout {
    std::int64_t left = 0, top = 0, right = 0, bottom = 0;
};

Layout layoutOf(const DisplayList& list) {
    Layout layout{std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(),
                  std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min()};
    for (const DisplayInfo& display : list.displays) {
        layout.left = std::min<std::int64_t>(layout.left, display.x);
        layout.top = std::min<std::int64_t>(layout.top, display.y);
        layout.right = std::max<std::int64_t>(layout.right, std::int64_t{display.x} + display.width);
        layout.bottom = std::max<std::int64_t>(layout.bottom, std::int64_t{display.y} + display.height);
    }
    return layout;
}

} // namespace

PortalScreenCapturer::PortalScreenCapturer(std::chrono::milliseconds portalTimeout)
    : m_portal(portalTimeout) {}

std::vector<CapturedDisplay> PortalScreenCapturer::captureDisplays(const std::vector<std::uint32_t>& ids) {
    DisplayList displays;
    {
        const WaylandConnection connection;
        if (connection.hasError())
            throw ScreenCaptureError(ScreenCaptureError::Code::permissionDenied);
        displays = WaylandDisplayList::read(connection);
    }
    if (std::none_of(ids.begin(), ids.end(), [&](std::uint32_t id) { return displays.find(id) != nullptr; }))
        return {};

    PortalScreenshot::Result shot = m_portal.take();
    if (shot.outcome != PortalScreenshot::Outcome::taken)
        throw ScreenCaptureError(ScreenCaptureError::Code::permissionDenied);
    const PngScreenImage image(shot.png);
    shot.png = {};

    // The portal's image covers the whole layout in buffer pixels: on
    // scaled outputs it is larger than the layout's logical size.
    const Layout layout = layoutOf(displays);
    const double scaleX =
        static_cast<double>(image.width()) / static_cast<double>(layout.right - layout.left);
    const double scaleY =
        static_cast<double>(image.height()) / static_cast<double>(layout.bottom - layout.top);
    if (std::abs(scaleX - scaleY) > 0.01 * std::max(scaleX, scaleY))
        throw WaylandError("the screenshot does not match the outputs' layout (it changed while capturing)");

    std::vector<CapturedDisplay> result;
    for (const std::uint32_t id : ids) {
        const DisplayInfo* display = displays.find(id);
        if (display == nullptr)
            continue;
        const auto edge = [&](std::int64_t logical, std::int64_t origin) {
            return std::llround(static_cast<double>(logical - origin) * scaleX);
        };
        const std::int64_t left = edge(display->x, layout.left);
        const std::int64_t top = edge(display->y, layout.top);
        const ScreenImageRect rect{left, top,
                                   edge(std::int64_t{display->x} + display->width, layout.left) - left,
                                   edge(std::int64_t{display->y} + display->height, layout.top) - top};
        auto cropped = image.crop(rect);
        if (cropped)
            result.push_back(CapturedDisplay{id, std::move(*cropped)});
    }
    return result;
}

std::vector<std::uint32_t> PortalScreenCapturer::availableDisplayIDs() {
    return WaylandDisplayList().currentDisplays().ids(DisplayList::maximumActiveCount);
}

} // namespace vantorel
