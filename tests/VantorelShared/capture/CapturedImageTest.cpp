/*
 * Checks when CapturedImage::makeView hands out a view of its pixel buffer, and that equality
 * compares every field and every byte. A view is given only when width and height are positive,
 * bytesPerRow is at least width * 4, and the buffer holds (height - 1) * bytesPerRow + width * 4
 * bytes without that sum overflowing. For example, with 3 × 2 and a stride of 16, the buffer needs
 * 16 + 12 = 28 bytes, so 27 is refused.
 */
#include "VantorelShared/capture/CapturedImage.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

using vantorel::CapturedImage;

TEST(CapturedImageTest, ViewIsGivenOnlyWhenThePixelsCoverEveryRow) {
    struct Case {
        std::string name;
        CapturedImage image;
        bool hasView;
    };
    // The overflow cases have buffers of only 16 bytes. In the first, (height - 1) * bytesPerRow
    // is about 2^82. In the second, 2 * the int64 maximum does not fit. Each must be refused
    // rather than wrap around to a small size that would pass.
    const std::vector<Case> cases = {
        {"packed", CapturedImage(3, 2, 12, std::vector<std::uint8_t>(24)), true},
        {"padded rows, last row unpadded", CapturedImage(3, 2, 16, std::vector<std::uint8_t>(28)), true},
        {"width 0", CapturedImage(0, 2, 12, std::vector<std::uint8_t>(24)), false},
        {"height 0", CapturedImage(3, 0, 12, std::vector<std::uint8_t>(24)), false},
        {"negative height", CapturedImage(3, -2, 12, std::vector<std::uint8_t>(24)), false},
        {"no pixels", CapturedImage(3, 2, 12, {}), false},
        {"too few bytes", CapturedImage(3, 2, 12, std::vector<std::uint8_t>(23)), false},
        {"padded rows, too few bytes", CapturedImage(3, 2, 16, std::vector<std::uint8_t>(27)), false},
        {"bytesPerRow below width * 4", CapturedImage(3, 2, 8, std::vector<std::uint8_t>(24)), false},
        {"negative bytesPerRow", CapturedImage(3, 2, -12, std::vector<std::uint8_t>(24)), false},
        {"sides overflowing",
         CapturedImage(std::int64_t{1} << 40, std::int64_t{1} << 40, std::int64_t{1} << 42,
                       std::vector<std::uint8_t>(16)),
         false},
        {"stride overflowing",
         CapturedImage(1, 3, std::numeric_limits<std::int64_t>::max(), std::vector<std::uint8_t>(16)), false},
    };
    for (const auto& c : cases) {
        const auto view = c.image.makeView();
        ASSERT_EQ(view.has_value(), c.hasView) << c.name;
        // Refused cases stop here. The checks below apply only to views that were given.
        if (!view)
            continue;
        EXPECT_EQ(view->data, c.image.pixels.data()) << c.name;
        EXPECT_EQ(view->bytesPerRow, c.image.bytesPerRow) << c.name;
        // Touch every byte the view promises: ASan reports any beyond the buffer.
        unsigned sum = 0;
        // The buffers are value-initialised to zero, so any byte the loop reads inside the buffer
        // adds nothing. A non-zero sum or an ASan report means an index left the buffer.
        for (std::int64_t y = 0; y < view->height; ++y)
            for (std::int64_t i = 0; i < view->width * 4; ++i)
                sum += view->data[y * view->bytesPerRow + i];
        EXPECT_EQ(sum, 0u) << c.name;
    }
}

TEST(CapturedImageTest, EqualityComparesEveryFieldAndEveryByte) {
    const CapturedImage image(1, 2, 4, {1, 2, 3, 255, 4, 5, 6, 255});
    const CapturedImage copy = image;
    EXPECT_EQ(copy, image);
    // Each inequality changes exactly one thing from the original: bytesPerRow, the width/height
    // split of the same bytes, one byte's value, or the buffer length. Any field left out of the
    // comparison would make its line fail.
    EXPECT_NE(CapturedImage(1, 2, 8, image.pixels), image);
    EXPECT_NE(CapturedImage(2, 1, 4, image.pixels), image);
    EXPECT_NE(CapturedImage(1, 2, 4, {1, 2, 3, 255, 4, 5, 7, 255}), image);
    EXPECT_NE(CapturedImage(1, 2, 4, {1, 2, 3, 255, 4, 5, 6}), image);
}
