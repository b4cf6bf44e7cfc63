// Where a frame is read again after part of it changed, on a drawn grey
// frame: dark bars where the previous frame's lines stood, as the engine
// reported them.

#include "VantorelCaptureService/recognition/RecognitionRegions.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using vantorel::GreyFrame;
using vantorel::PixelRect;
using vantorel::RecognisedLine;
using vantorel::regionsToRecognise;

namespace {

constexpr int frameWidth = 960;
constexpr int frameHeight = 600;
constexpr int firstRowTop = 40;
constexpr int rowPitch = 26;
constexpr int glyphHeight = 18;
constexpr int rows = 20;

// Twenty rows of text, each a label at the left and words beside it. The
// engine reads a row such as "Entry 14: harbour orchard signal" either as one
// line or as two, the label apart from the words.
struct Page {
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(frameWidth * frameHeight, 255);
    std::vector<RecognisedLine> lines;

    explicit Page(bool rowsReadInTwo) {
        for (int row = 0; row < rows; ++row) {
            const int top = firstRowTop + row * rowPitch;
            const PixelRect label{60, top, 100, glyphHeight};
            const PixelRect words{180, top, 480, glyphHeight};
            for (const PixelRect& box : {label, words})
                for (int y = box.y; y < box.bottom(); ++y)
                    for (int x = box.x; x < box.right(); x += 3)
                        pixels[static_cast<std::size_t>(y) * frameWidth + x] = 0;
            const std::string name = "row " + std::to_string(row);
            if (rowsReadInTwo) {
                lines.push_back({name + " label", label});
                lines.push_back({name + " words", words});
            } else {
                lines.push_back({name, label.united(words)});
            }
        }
    }

    GreyFrame frame() const { return {pixels.data(), frameWidth, frameHeight}; }
};

// The rows whose words the regions read again; a row that a region cuts
// through counts as -1, so that no region reaches into a row it leaves out.
int rowsReadAgain(const std::vector<PixelRect>& regions) {
    int covered = 0;
    for (int row = 0; row < rows; ++row) {
        const PixelRect words{180, firstRowTop + row * rowPitch, 480, glyphHeight};
        for (const auto& region : regions) {
            if (region.contains(words)) {
                ++covered;
                break;
            }
            if (region.intersects(words))
                return -1;
        }
    }
    return covered;
}

} // namespace

TEST(RecognitionRegionsTest, ChangesAcrossAFewRowsAreReadAgainHoweverTheRowsWereSplit) {
    struct Case {
        const char* name;
        bool rowsReadInTwo;
        PixelRect changed;
        int expectedRows; // 0: the whole frame is read instead
    };
    const int row5 = firstRowTop + 5 * rowPitch;
    const std::vector<Case> cases = {
        {"a word in one row", false, {300, row5 + 4, 48, 8}, 1},
        {"a word in one row read in two", true, {300, row5 + 4, 48, 8}, 1},
        {"the label and the words of one row read in two", true, {100, row5, 400, glyphHeight}, 1},
        {"three rows", false, {300, row5, 48, 2 * rowPitch + glyphHeight}, 3},
        {"three rows read in two", true, {100, row5, 400, 2 * rowPitch + glyphHeight}, 3},
        {"four rows read in two", true, {100, row5, 400, 3 * rowPitch + glyphHeight}, 4},
        {"five rows: the layout moved", false, {300, row5, 48, 4 * rowPitch + glyphHeight}, 0},
        {"five rows read in two: the layout moved", true, {100, row5, 400, 4 * rowPitch + glyphHeight}, 0},
        {"most of the frame", false, {0, 0, frameWidth, frameHeight / 2}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Page page(c.rowsReadInTwo);
        const auto regions = regionsToRecognise({c.changed}, page.lines, page.frame());
        if (c.expectedRows == 0) {
            EXPECT_FALSE(regions.has_value());
            continue;
        }
        ASSERT_TRUE(regions.has_value());
        EXPECT_EQ(rowsReadAgain(*regions), c.expectedRows);
        for (const auto& region : *regions)
            EXPECT_TRUE(region.contains(c.changed));
    }
}
