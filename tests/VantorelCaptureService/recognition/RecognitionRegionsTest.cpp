// Where a frame is read again after part of it changed, from the boxes of
// the previous frame's lines as the engine reported them.

#include "VantorelCaptureService/recognition/RecognitionRegions.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using vantorel::FrameSize;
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
    std::vector<RecognisedLine> lines;

    explicit Page(bool rowsReadInTwo) {
        for (int row = 0; row < rows; ++row) {
            const int top = firstRowTop + row * rowPitch;
            const PixelRect label{60, top, 100, glyphHeight};
            const PixelRect words{180, top, 480, glyphHeight};
            const std::string name = "row " + std::to_string(row);
            if (rowsReadInTwo) {
                lines.push_back({name + " label", label});
                lines.push_back({name + " words", words});
            } else {
                lines.push_back({name, label.united(words)});
            }
        }
    }

    static FrameSize frame() { return {frameWidth, frameHeight}; }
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
        {"a paragraph of twelve rows", false, {300, row5, 48, 11 * rowPitch + glyphHeight}, 12},
        {"thirteen rows: the layout moved", false, {300, row5, 48, 12 * rowPitch + glyphHeight}, 0},
        {"thirteen rows read in two: the layout moved",
         true,
         {100, row5, 400, 12 * rowPitch + glyphHeight},
         0},
        {"five rows under a panel wider than the text: the layout moved",
         false,
         {300, row5, 500, 4 * rowPitch + glyphHeight},
         0},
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

TEST(RecognitionRegionsTest, AChangeOverMoreThanTheLargestShareOfTheFrameIsReadWhole) {
    // Blank space without previous lines, so that only the share decides.
    struct Case {
        const char* name;
        int changedHeight;
        bool partial;
    };
    const std::vector<Case> cases = {
        {"a band of 30 % of the frame", frameHeight * 30 / 100, true},
        {"a band of 40 % of the frame", frameHeight * 40 / 100, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto regions = regionsToRecognise({{0, 0, frameWidth, c.changedHeight}}, {}, Page::frame());
        EXPECT_EQ(regions.has_value(), c.partial);
    }
}

TEST(RecognitionRegionsTest, AParagraphWhoseWordsFlowedAnewIsReadAgainAlone) {
    // A ragged paragraph of six lines under a heading; a word inserted in its
    // second line pushed words into every line after it, so that each of
    // them changed up to the paragraph's width, beyond its own old box.
    const int paragraphTop = 100;
    const std::vector<int> lineWidths = {820, 700, 860, 640, 780, 300};
    std::vector<RecognisedLine> lines{{"heading", {60, 40, 400, 24}}};
    for (std::size_t i = 0; i < lineWidths.size(); ++i)
        lines.push_back({"line " + std::to_string(i),
                         {60, paragraphTop + static_cast<int>(i) * rowPitch, lineWidths[i], glyphHeight}});
    std::vector<PixelRect> changed;
    for (std::size_t i = 1; i < lineWidths.size(); ++i)
        changed.push_back({48, paragraphTop + static_cast<int>(i) * rowPitch - 1, 880, glyphHeight + 2});

    const auto regions = regionsToRecognise(changed, lines, Page::frame());
    ASSERT_TRUE(regions.has_value());
    for (const auto& line : lines) {
        const bool reflowed = line.text != "heading" && line.text != "line 0";
        const bool read = std::any_of(regions->begin(), regions->end(),
                                      [&](const PixelRect& region) { return region.intersects(line.box); });
        EXPECT_EQ(read, reflowed) << line.text;
    }

    // The same rows under a panel that reaches well beyond the paragraph.
    changed.front().width = frameWidth - 48;
    EXPECT_FALSE(regionsToRecognise(changed, lines, Page::frame()).has_value());
}

TEST(RecognitionRegionsTest, AParagraphMayFlowAnewToTheWidthThatTheParagraphsAroundItWrapAt) {
    // Three paragraphs of five lines wrapped at the same width, a blank row
    // apart. The middle one's old lines all fell short of that width; its
    // words flowed anew from its first line on, so that its lines now reach
    // as far as the longest lines of the paragraphs around it.
    std::vector<RecognisedLine> lines;
    const auto paragraph = [&](int firstRow, const std::vector<int>& widths) {
        for (std::size_t i = 0; i < widths.size(); ++i)
            lines.push_back(
                {"line",
                 {60, firstRowTop + (firstRow + static_cast<int>(i)) * rowPitch, widths[i], glyphHeight}});
    };
    paragraph(0, {840, 800, 830, 790, 400});
    paragraph(6, {760, 740, 750, 730, 720});
    paragraph(12, {810, 840, 790, 820, 500});
    struct Case {
        const char* name;
        int right; // of the changed areas, in whole tiles
        bool partial;
    };
    const std::vector<Case> cases = {
        {"the lines grown to the width of the paragraphs around", 896, true},
        {"a panel reaching beyond every paragraph", frameWidth, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PixelRect> changed;
        for (int row = 6; row < 11; ++row)
            changed.push_back({48, firstRowTop + row * rowPitch - 1, c.right - 48, glyphHeight + 2});
        const auto regions = regionsToRecognise(changed, lines, Page::frame());
        ASSERT_EQ(regions.has_value(), c.partial);
        if (!c.partial)
            continue;
        for (const auto& line : lines) {
            const int row = (line.box.y - firstRowTop) / rowPitch;
            const bool read = std::any_of(regions->begin(), regions->end(), [&](const PixelRect& region) {
                return region.intersects(line.box);
            });
            EXPECT_EQ(read, row >= 6 && row < 11) << "row " << row;
        }
    }
}
