// Finding what changed between two frames of a display from their tile
// hashes alone, on drawn frames of dense text.

#include "VantorelCaptureService/recognition/TileGrid.h"

#include <gtest/gtest.h>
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
