#pragma once

// A fingerprint of a frame for finding what changed since the previous one:
// a hash per tile of pixels. Tiles are wide and flat: a changed line of text
// then shows as the rows it spans, not as the rows of square tiles that also
// reach into the lines above and below it, which would all be read again.
// Beside the tiles it keeps a hash of every pixel row across the whole
// width, to find a scroll: the rows of a frame scrolled by some pixels are
// the previous frame's rows at that offset. It costs about half a megabyte
// per full-HD display, and a hash of every row of each tile column two, where
// a copy of the frame would cost eight.

#include "VantorelCaptureService/recognition/PixelRect.h"
#include "VantorelShared/capture/CapturedImage.h"

#include <cstdint>
#include <optional>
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

    // How far the frame's content moved up since `previous` (negative: down),
    // when some of its rows are the previous frame's rows at one offset
    // other than zero, the offset most rows agree on; no value when nothing
    // moved. Rows
    // that occur more than once (blank rows, repeated lines) say nothing
    // about an offset and are left out. Both grids must have the same shape.
    std::optional<int> verticalShift(const TileGrid& previous) const;

    // The bands of pixel rows that are neither the previous frame's row
    // `shift` rows further down nor the previous frame's row at the same
    // place, each as wide as the tile columns where they are neither.
    std::vector<PixelRect> rowsChangedAfterShift(const TileGrid& previous, int shift) const;

    // The rows of `area` of this frame that are the previous frame's rows
    // `shift` rows further down and not those at the same place.
    PixelRect movedRows(const TileGrid& previous, const PixelRect& area, int shift) const;

    // True when every pixel row from `top` to `bottom` (excluded) of
    // `previous` is the same row `shift` rows higher in this frame.
    bool rowsMoved(const TileGrid& previous, int top, int bottom, int shift) const;

    friend bool operator==(const TileGrid& a, const TileGrid& b) {
        return a.m_width == b.m_width && a.m_height == b.m_height && a.m_hashes == b.m_hashes;
    }

private:
    int m_width = 0;
    int m_height = 0;
    int m_columns = 0;
    int m_rows = 0;
    std::vector<std::uint64_t> m_hashes;    // row by row
    std::vector<std::uint64_t> m_rowHashes; // one per pixel row
    std::vector<std::uint64_t> m_segments;  // one per pixel row and tile column
};

} // namespace vantorel
