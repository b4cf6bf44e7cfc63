#include "VantorelCaptureService/recognition/DarkOnLightGrey.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

using vantorel::CapturedImage;
using vantorel::darkOnLightGrey;

namespace {

struct Panel {
    int left;
    int right; // exclusive
    std::uint8_t level;
};

// A light image with vertical panels of other grey levels, rows padded by
// one unused pixel to check that the stride is honoured.
CapturedImage panels(int width, int height, std::uint8_t background, const std::vector<Panel>& parts) {
    const std::int64_t bytesPerRow = (std::int64_t{width} + 1) * 4;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(bytesPerRow * height), 7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t level = background;
            for (const auto& p : parts)
                if (x >= p.left && x < p.right)
                    level = p.level;
            std::uint8_t* pixel = pixels.data() + y * bytesPerRow + x * 4;
            pixel[0] = pixel[1] = pixel[2] = level;
            pixel[3] = 255;
        }
    return CapturedImage(width, height, bytesPerRow, std::move(pixels));
}

} // namespace

TEST(DarkOnLightGreyTest, EveryBackgroundEndsUpLight) {
    struct Case {
        const char* name;
        CapturedImage image;
        std::uint8_t lightest;
        std::uint8_t darkest; // after the turn, anywhere in the image
    };
    const std::vector<Case> cases = {
        {"white", panels(90, 40, 255, {}), 255, 255},
        {"near black", panels(90, 40, 20, {}), 235, 235},
        {"a dark panel on a light page", panels(200, 80, 250, {{120, 200, 24}}), 250, 231},
        {"a dark bar as wide as half the square", panels(200, 80, 240, {{60, 100, 30}}), 240, 225},
        {"a light panel on a dark page", panels(200, 80, 30, {{0, 70, 250}}), 250, 225},
        {"smaller than the square", panels(5, 3, 10, {}), 245, 245},
    };
    for (const auto& c : cases) {
        const auto view = c.image.makeView();
        ASSERT_TRUE(view) << c.name;
        const std::vector<std::uint8_t> grey = darkOnLightGrey(*view);
        ASSERT_EQ(grey.size(), static_cast<std::size_t>(c.image.width * c.image.height)) << c.name;
        const auto [low, high] = std::minmax_element(grey.begin(), grey.end());
        EXPECT_EQ(*high, c.lightest) << c.name;
        EXPECT_EQ(*low, c.darkest) << c.name;
    }
}

TEST(DarkOnLightGreyTest, TextKeepsItsContrastOnEitherBackground) {
    // One dark stroke on light, one light stroke on dark: both end dark on light.
    CapturedImage image = panels(200, 60, 255, {{20, 22, 0}, {100, 200, 20}, {150, 152, 230}});
    const std::vector<std::uint8_t> grey = darkOnLightGrey(*image.makeView());
    const auto at = [&](int x) { return grey[30 * 200 + x]; };
    EXPECT_EQ(at(21), 0);
    EXPECT_EQ(at(10), 255);
    EXPECT_EQ(at(151), 25);
    EXPECT_EQ(at(170), 235);
}

TEST(DarkOnLightGreyTest, RowsPreparedAloneEqualThoseOfTheWholeFrame) {
    // Slanted stripes, dark and light by halves, with strokes across them:
    // whether a pixel turns over hangs on every row of its surroundings.
    constexpr int width = 150;
    constexpr int height = 200;
    const std::int64_t bytesPerRow = (std::int64_t{width} + 1) * 4;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(bytesPerRow * height), 7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool dark = (y + x / 6) / 9 % 2 == 0;
            const bool stroke = (x + 2 * y) % 41 == 0;
            const std::uint8_t level = dark ? (stroke ? 220 : 25) : (stroke ? 10 : 245);
            std::uint8_t* pixel = pixels.data() + y * bytesPerRow + x * 4;
            pixel[0] = level;
            pixel[1] = static_cast<std::uint8_t>(level ^ (y & 3));
            pixel[2] = level;
            pixel[3] = 255;
        }
    const CapturedImage image(width, height, bytesPerRow, std::move(pixels));
    const auto view = image.makeView();
    ASSERT_TRUE(view);
    const std::vector<std::uint8_t> whole = darkOnLightGrey(*view);

    struct Case {
        const char* name;
        int top;
        int bottom;
    };
    const std::vector<Case> cases = {
        {"one row in the middle", 100, 101},
        {"a band in the middle", 70, 140},
        {"a band at the top", 0, 20},
        {"a band at the bottom", 185, 200},
        {"a band nearer the top than the square reaches", 10, 50},
        {"a band reaching past the frame", 150, 260},
        {"every row", 0, height},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> grey(whole.size(), 1);
        vantorel::darkOnLightGreyRows(*view, c.top, c.bottom, grey);
        for (int y = 0; y < height; ++y) {
            const auto row = static_cast<std::ptrdiff_t>(y) * width;
            const bool prepared = y >= c.top && y < c.bottom;
            const bool same = std::equal(grey.begin() + row, grey.begin() + row + width, whole.begin() + row);
            const bool untouched = std::all_of(grey.begin() + row, grey.begin() + row + width,
                                               [](std::uint8_t v) { return v == 1; });
            ASSERT_TRUE(prepared ? same : untouched) << "row " << y;
        }
    }
}
