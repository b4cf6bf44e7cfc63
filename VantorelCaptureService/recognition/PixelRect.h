#pragma once

#include <algorithm>

namespace vantorel {

// A rectangle of pixels: left and top edges included, right and bottom
// excluded.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    int right() const { return x + width; }
    int bottom() const { return y + height; }
    bool empty() const { return width <= 0 || height <= 0; }
    int middle() const { return y + height / 2; }
    // Whether the middle pixel row lies among the rows of `other`: a line
    // belongs to the region of rows where its middle lies.
    bool middleWithin(const PixelRect& other) const {
        return middle() >= other.y && middle() < other.bottom();
    }
    long long area() const { return empty() ? 0 : static_cast<long long>(width) * height; }

    bool intersects(const PixelRect& other) const {
        return !empty() && !other.empty() && x < other.right() && other.x < right() && y < other.bottom() &&
               other.y < bottom();
    }
    bool contains(const PixelRect& other) const {
        return other.x >= x && other.y >= y && other.right() <= right() && other.bottom() <= bottom();
    }
    PixelRect united(const PixelRect& other) const {
        if (empty())
            return other;
        if (other.empty())
            return *this;
        const int left = std::min(x, other.x);
        const int top = std::min(y, other.y);
        return {left, top, std::max(right(), other.right()) - left, std::max(bottom(), other.bottom()) - top};
    }
    PixelRect clipped(int imageWidth, int imageHeight) const {
        const int left = std::clamp(x, 0, imageWidth);
        const int top = std::clamp(y, 0, imageHeight);
        return {left, top, std::clamp(right(), 0, imageWidth) - left,
                std::clamp(bottom(), 0, imageHeight) - top};
    }

    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

} // namespace vantorel
