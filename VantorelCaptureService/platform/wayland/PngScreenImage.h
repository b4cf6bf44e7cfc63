#pragma once

// A PNG of the whole desktop as the screenshot portal hands it over, decoded
// once and cut into one CapturedImage per display.

#include "VantorelShared/capture/CapturedImage.h"

#include <cstdint>
#include <span>
#include <vector>

namespace vantorel {

// An area of the whole desktop's image, in that image's pixels.
struct ScreenImageRect {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
};

class PngScreenImage {
public:
    // Decodes `png` (any bit depth and colour type; transparency is
    // dropped). Throws WaylandError for data that is not a PNG, is damaged,
    // or is larger than any screen.
    explicit PngScreenImage(std::span<const std::uint8_t> png);

    std::int64_t width() const { return m_width; }
    std::int64_t height() const { return m_height; }

    // The pixels inside `rect` in the B, G, R, 255 layout; the part of
    // `rect` outside the image is left out. No value when nothing is left.
    std::optional<CapturedImage> crop(const ScreenImageRect& rect) const;

private:
    std::int64_t m_width = 0;
    std::int64_t m_height = 0;
    std::vector<std::uint8_t> m_rgba;
};

} // namespace vantorel
