// Finding what changed between two frames of a display from their tile
// hashes alone, on drawn frames of dense text.

#include "VantorelCaptureService/recognition/TileGrid.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using vantorel::CapturedImage;
using vantorel::PixelRect;
using vantorel::TileGrid;

namespace {

constexpr int width = 320;
constexpr int height = 120;

// Three lines of "text" (dark strokes) with two blank pixel rows between
// them, as a terminal draws them.
const std::vector<PixelRect> lines = {{10, 20, 280, 18}, {10, 40, 280, 18}, {10, 60, 280, 18}};

CapturedImage page(const PixelRect& changed = {}) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4, 255);
    const auto set = [&](int x, int y, std::uint8_t level) {
        std::uint8_t* pixel = pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
        pixel[0] = pixel[1] = pixel[2] = level;
    };
    for (const auto& line : lines)
        for (int y = line.y; y < line.bottom(); ++y)
            for (int x = line.x; x < line.right(); x += 4)
                set(x, y, 0);
    for (int y = changed.y; y < changed.bottom(); ++y)
        for (int x = changed.x; x < changed.right(); ++x)
            set(x, y, 90);
    return CapturedImage(width, height, width * 4, std::move(pixels));
}

TileGrid grid(const CapturedImage& image) {
    return TileGrid(*image.makeView());
}

} // namespace

TEST(TileGridTest, AChangeShowsOnlyWhereItIsAndNotOnTheLinesAroundIt) {
    const TileGrid before = grid(page());
    EXPECT_TRUE(grid(page()) == before);
    EXPECT_TRUE(grid(page()).changedAreas(before).empty());

    // A word of the middle line, through all of that line's rows.
    const PixelRect word{100, 40, 40, 18};
    const TileGrid after = grid(page(word));
    EXPECT_FALSE(after == before);
    const std::vector<PixelRect> areas = after.changedAreas(before);
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_TRUE(areas[0].contains(word));
    EXPECT_FALSE(areas[0].intersects(lines[0]));
    EXPECT_FALSE(areas[0].intersects(lines[2]));
}

TEST(TileGridTest, AChangeOfOneRowOfDenseLinesShowsWhereverTheLinesStand) {
    // Lines of a dense screen one blank pixel row apart, at every offset from
    // the tile rows; the change is a single pixel row of the middle line, at
    // each of its rows in turn.
    for (int offset = 0; offset < 4; ++offset) {
        const PixelRect above{10, 20 + offset, 280, 17};
        const PixelRect middle{10, above.bottom() + 1, 280, 17};
        const PixelRect below{10, middle.bottom() + 1, 280, 17};
        const auto draw = [&](int changedRow) {
            std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4, 255);
            for (const auto& line : {above, middle, below})
                for (int y = line.y; y < line.bottom(); ++y)
                    for (int x = line.x; x < line.right(); x += 4)
                        for (int channel = 0; channel < 3; ++channel)
                            pixels[(static_cast<std::size_t>(y) * width + x) * 4 + channel] =
                                y == changedRow ? 120 : 0;
            return CapturedImage(width, height, width * 4, std::move(pixels));
        };
        const TileGrid before = grid(draw(-1));
        for (int row = middle.y; row < middle.bottom(); ++row) {
            SCOPED_TRACE("offset " + std::to_string(offset) + ", row " + std::to_string(row));
            const std::vector<PixelRect> areas = grid(draw(row)).changedAreas(before);
            ASSERT_EQ(areas.size(), 1u);
            EXPECT_TRUE(areas[0].contains(PixelRect{10, row, 277, 1})); // the strokes drawn on that row
            EXPECT_FALSE(areas[0].intersects(above));
            EXPECT_FALSE(areas[0].intersects(below));
        }
    }
}
