#pragma once

// A fingerprint of a frame for finding what changed since the previous one:
// a hash per tile of pixels. Tiles are wide and flat: a changed line of text
// then shows as the rows it spans, not as the rows of square tiles that also
// reach into the lines above and below it, which would all be read again.
// It costs about half a megabyte per full-HD display, where a copy of the
// frame would cost eight.

#include "VantorelCaptureService/recognition/PixelRect.h"
#include "VantorelShared/capture/CapturedImage.h"

#include <cstdint>
#include <vector>

namespace vantorel {

class TileGrid {
public:
    static constexpr int tileWidth = 16;
    // Less than the gap between two lines of dense text.
    static constexpr int tileHeight = 2;

    TileGrid() = default;
    explicit TileGrid(const CapturedImage::View& view);

    int width() const { return m_width; }
    int height() const { return m_height; }
    bool sameShape(const TileGrid& other) const {
        return m_width == other.m_width && m_height == other.m_height;
    }

    // The changed tiles, gathered into the bounding rectangles of groups of
    // tiles that touch (corners included), clipped to the frame. Both grids
    // must have the same shape.
    std::vector<PixelRect> changedAreas(const TileGrid& previous) const;

    friend bool operator==(const TileGrid&, const TileGrid&) = default;

private:
    int m_width = 0;
    int m_height = 0;
    int m_columns = 0;
    int m_rows = 0;
    std::vector<std::uint64_t> m_hashes; // row by row
};

} // namespace vantorel
