#include "VantorelCaptureService/recognition/RecognitionRegions.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <optional>

namespace vantorel {

namespace {

// How far an edge moves out to find a blank row or column before it gives up.
constexpr int farthestSearch = 48;
// Blank pixels kept around the text: the engine's layout analysis wants a
// little background around each line, as it sees on a whole screen.
constexpr int blankMargin = 32;
// A row or column of a region is blank when its pixels spread less than this:
// background, or the faint edge of a panel, with no stroke of text.
constexpr int blankSpread = 64;
// Two blank lines whose levels differ by more than this lie on different
// backgrounds.
constexpr int sameBackground = 6;
// Growing regions settles in two or three rounds; the bound only guards
// against a pathological frame.
constexpr int mostRounds = 12;

// The level of a row or column of a region when it is blank: background,
// with no stroke of text.
std::optional<int> blankLevel(const GreyFrame& frame, int fixed, int from, int to, bool row) {
    int low = 255;
    int high = 0;
    for (int i = from; i < to; ++i) {
        const std::uint8_t value = row ? frame.pixels[static_cast<std::size_t>(fixed) * frame.width + i]
                                       : frame.pixels[static_cast<std::size_t>(i) * frame.width + fixed];
        low = std::min<int>(low, value);
        high = std::max<int>(high, value);
        if (high - low >= blankSpread)
            return std::nullopt;
    }
    return (low + high) / 2;
}

// Moves the edge of a region outward (step -1 for top and left, +1 for bottom
// and right) until its outermost line is blank; up to `margin` more lines of
// the same background are then taken. The margin stops where the background
// changes (the border of a panel): the engine would take the step in
// brightness for a stroke. `edge` is the region's first line inside (top,
// left) or the first line outside (bottom, right).
int settleEdge(const GreyFrame& frame, int edge, int step, int from, int to, bool row, int margin) {
    const int limit = row ? frame.height : frame.width;
    int line = step < 0 ? edge : edge - 1;
    const int start = line;
    std::optional<int> level;
    while (line >= 0 && line < limit && std::abs(line - start) < farthestSearch &&
           !(level = blankLevel(frame, line, from, to, row)))
        line += step;
    if (!level)
        return line < 0 ? 0 : line >= limit ? limit : (step < 0 ? line : line + 1);
    for (int taken = 0; taken < margin; ++taken) {
        const int next = line + step;
        if (next < 0 || next >= limit)
            break;
        const std::optional<int> nextLevel = blankLevel(frame, next, from, to, row);
        if (!nextLevel || std::abs(*nextLevel - *level) > sameBackground)
            break;
        line = next;
    }
    return step < 0 ? line : line + 1;
}

PixelRect settle(const GreyFrame& frame, const PixelRect& region, int margin) {
    const int top = settleEdge(frame, region.y, -1, region.x, region.right(), true, margin);
    const int bottom = settleEdge(frame, region.bottom(), +1, region.x, region.right(), true, margin);
    const int left = settleEdge(frame, region.x, -1, top, bottom, false, margin);
    const int right = settleEdge(frame, region.right(), +1, top, bottom, false, margin);
    return PixelRect{left, top, right - left, bottom - top}.united(region);
}

// Grows the region over every previous line that it touches; true when it grew.
bool takeWholeLines(PixelRect& region, const std::vector<RecognisedLine>& lines, const GreyFrame& frame) {
    bool grew = false;
    for (const auto& line : lines) {
        if (region.intersects(line.box) && !region.contains(line.box)) {
            region = region.united(line.box).clipped(frame.width, frame.height);
            grew = true;
        }
    }
    return grew;
}

// The rows of text that the regions touch. The engine often reads one row of
// a screen as several lines (a label and the text beside it, two columns on
// one baseline); they moved together or not at all, so they count once: a
// touched line whose middle lies within a row already counted belongs to it.
std::size_t rowsTouched(const std::vector<PixelRect>& regions, const std::vector<RecognisedLine>& lines) {
    std::vector<PixelRect> rows;
    for (const auto& line : lines) {
        if (std::none_of(regions.begin(), regions.end(),
                         [&](const PixelRect& region) { return region.intersects(line.box); }))
            continue;
        const int middle = line.box.y + line.box.height / 2;
        if (std::none_of(rows.begin(), rows.end(),
                         [&](const PixelRect& row) { return row.y <= middle && middle < row.bottom(); }))
            rows.push_back(line.box);
    }
    return rows.size();
}

long long totalArea(const std::vector<PixelRect>& regions) {
    long long area = 0;
    for (const auto& region : regions)
        area += region.area();
    return area;
}

// Joins regions that overlap or nearly touch: two regions a few pixels apart
// would each cut off the other's margin.
bool mergeTouching(std::vector<PixelRect>& regions) {
    bool merged = false;
    for (std::size_t i = 0; i < regions.size(); ++i) {
        for (std::size_t j = i + 1; j < regions.size();) {
            const PixelRect grown{regions[i].x - 2, regions[i].y - 2, regions[i].width + 4,
                                  regions[i].height + 4};
            if (grown.intersects(regions[j])) {
                regions[i] = regions[i].united(regions[j]);
                regions.erase(regions.begin() + static_cast<std::ptrdiff_t>(j));
                merged = true;
                j = i + 1;
            } else {
                ++j;
            }
        }
    }
    return merged;
}

} // namespace

std::optional<std::vector<PixelRect>> regionsToRecognise(const std::vector<PixelRect>& changedAreas,
                                                         const std::vector<RecognisedLine>& previousLines,
                                                         const GreyFrame& frame) {
    std::vector<PixelRect> regions = changedAreas;
    const double largestArea =
        largestPartialShare * static_cast<double>(frame.width) * static_cast<double>(frame.height);
    for (int round = 0; round < mostRounds; ++round) {
        bool grew = false;
        for (auto& region : regions) {
            grew = takeWholeLines(region, previousLines, frame) || grew;
            const PixelRect settled = settle(frame, region, 0);
            grew = grew || !(settled == region);
            region = settled;
        }
        grew = mergeTouching(regions) || grew;
        if (static_cast<double>(totalArea(regions)) > largestArea ||
            rowsTouched(regions, previousLines) > mostRowsReadAgain)
            return std::nullopt;
        if (!grew)
            break;
    }
    // The margin goes over blank lines only, so it reaches no text; a line
    // box that reaches into it is still taken whole.
    for (auto& region : regions) {
        region = settle(frame, region, blankMargin);
        takeWholeLines(region, previousLines, frame);
    }
    mergeTouching(regions);
    if (static_cast<double>(totalArea(regions)) > largestArea ||
        rowsTouched(regions, previousLines) > mostRowsReadAgain)
        return std::nullopt;
    std::sort(regions.begin(), regions.end(),
              [](const PixelRect& a, const PixelRect& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    return regions;
}

} // namespace vantorel
