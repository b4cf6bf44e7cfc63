#include "VantorelCaptureService/recognition/RecognitionRegions.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <optional>

namespace vantorel {

namespace {

// Background kept around the text read again, at most: the edges of its
// glyphs. The engine gets its room around the region from a plain margin
// added when the region is read.
constexpr int blankMargin = 3;
// Growing regions settles in two or three rounds; the bound only guards
// against a pathological frame.
constexpr int mostRounds = 12;

int verticalOverlap(const PixelRect& a, const PixelRect& b) {
    return std::min(a.bottom(), b.bottom()) - std::max(a.y, b.y);
}

bool sameColumn(const PixelRect& a, const PixelRect& b) {
    return a.x < b.right() && b.x < a.right();
}

// A region takes a line whole when it covers at least half of the line's
// height or the line covers half of the region's, and when it reaches into
// the line or ends close beside it (a word typed at the end of a line): the
// glyphs of a dense screen reach into the boxes of the lines above and below
// by a pixel or two, and such a sliver must not spread a change over the
// display.
bool takes(const PixelRect& region, const PixelRect& line) {
    const int overlap = verticalOverlap(region, line);
    if (overlap <= 0 || 2 * overlap < std::min(region.height, line.height))
        return false;
    const int gap = std::max({line.x - region.right(), region.x - line.right(), 0});
    return gap <= 2 * line.height;
}

// Grows the region over every previous line that it takes; true when it grew.
bool takeWholeLines(PixelRect& region, const std::vector<RecognisedLine>& lines) {
    bool grew = false;
    for (const auto& line : lines) {
        if (!region.contains(line.box) && takes(region, line.box)) {
            region = region.united(line.box);
            grew = true;
        }
    }
    return grew;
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

// The region with up to `blankMargin` pixels around it, up to the boxes of
// the lines it leaves alone: halfway to a line nearby, so that two regions
// between the same lines do not both claim the gap.
PixelRect withMargin(const PixelRect& region, const std::vector<RecognisedLine>& lines,
                     const FrameSize& frame) {
    int top = std::max(0, region.y - blankMargin);
    int bottom = std::min(frame.height, region.bottom() + blankMargin);
    for (const auto& line : lines) {
        const PixelRect& box = line.box;
        if (region.contains(box) || !sameColumn(box, region))
            continue;
        if (box.bottom() <= region.y)
            top = std::max(top, (box.bottom() + region.y + 1) / 2);
        else if (box.y >= region.bottom())
            bottom = std::min(bottom, (box.y + region.bottom()) / 2);
    }
    PixelRect grown{region.x, top, region.width, bottom - top};
    int left = std::max(0, region.x - blankMargin);
    int right = std::min(frame.width, region.right() + blankMargin);
    for (const auto& line : lines) {
        const PixelRect& box = line.box;
        if (region.contains(box) || verticalOverlap(box, grown) <= 0)
            continue;
        if (box.right() <= region.x)
            left = std::max(left, (box.right() + region.x + 1) / 2);
        else if (box.x >= region.right())
            right = std::min(right, (box.x + region.right()) / 2);
    }
    return PixelRect{left, top, right - left, bottom - top}.united(region);
}

// Cuts off what a region holds of a line that it does not take, from the
// side nearest that line.
void leaveOut(PixelRect& region, const std::vector<RecognisedLine>& lines) {
    for (const auto& line : lines) {
        const PixelRect& box = line.box;
        if (!region.intersects(box) || region.contains(box))
            continue;
        if (box.middle() < region.middle()) {
            const int top = std::min(box.bottom(), region.bottom());
            region = {region.x, top, region.width, region.bottom() - top};
        } else {
            const int bottom = std::max(box.y, region.y);
            region.height = bottom - region.y;
        }
    }
}

// The rows of text that the regions hold. The engine often reads one row of
// a screen as several lines (a label and the text beside it, two columns on
// one baseline); they moved together or not at all, so they count once: a
// held line whose middle lies within a row already counted belongs to it.
std::size_t rowsHeld(const std::vector<PixelRect>& regions, const std::vector<RecognisedLine>& lines) {
    std::vector<PixelRect> rows;
    for (const auto& line : lines) {
        if (std::none_of(regions.begin(), regions.end(),
                         [&](const PixelRect& region) { return region.intersects(line.box); }))
            continue;
        if (std::none_of(rows.begin(), rows.end(),
                         [&](const PixelRect& row) { return line.box.middleWithin(row); }))
            rows.push_back(line.box);
    }
    return rows.size();
}

// True when every changed area lies within the columns of the text that
// the regions hold, give or take two glyphs: words that flowed anew within
// their paragraph, or lines rewritten in place. The columns are those of the
// held lines and of the lines that continue their block above and below:
// lines with the same left edge, give or take the slack, and no more than
// four lines' height apart, as paragraphs are. A line that took words from
// the next one grows to its paragraph's width, beyond its own old box and,
// when every old line of the paragraph that was held fell short of it,
// beyond theirs; the paragraphs around it wrap at the same width. The
// changed areas are whole tiles. A panel opened across the text reaches well
// beyond them.
bool withinTheirLines(const std::vector<PixelRect>& regions, const std::vector<PixelRect>& changedAreas,
                      const std::vector<RecognisedLine>& lines) {
    PixelRect held;
    int heights = 0;
    int count = 0;
    std::vector<PixelRect> holding;
    std::vector<char> inBlock(lines.size(), 0);
    for (const auto& region : regions) {
        bool holds = false;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (region.contains(lines[i].box)) {
                held = held.united(lines[i].box);
                heights += lines[i].box.height;
                ++count;
                holds = true;
                inBlock[i] = 1;
            }
        }
        if (holds)
            holding.push_back(region);
    }
    if (count == 0)
        return true;
    const int slack = 2 * heights / count;
    PixelRect block = held;
    for (bool grew = true; grew;) {
        grew = false;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const PixelRect& box = lines[i].box;
            if (inBlock[i] || std::abs(box.x - held.x) > slack ||
                std::max(box.y - block.bottom(), block.y - box.bottom()) > 2 * slack)
                continue;
            inBlock[i] = 1;
            block = block.united(box);
            grew = true;
        }
    }
    for (const auto& area : changedAreas)
        if (std::any_of(holding.begin(), holding.end(),
                        [&](const PixelRect& region) { return area.intersects(region); }) &&
            (area.x < block.x - slack || area.right() > block.right() + slack))
            return false;
    return true;
}

long long totalArea(const std::vector<PixelRect>& regions) {
    long long area = 0;
    for (const auto& region : regions)
        area += region.area();
    return area;
}

} // namespace

std::optional<std::vector<PixelRect>> regionsToRecognise(const std::vector<PixelRect>& changedAreas,
                                                         const std::vector<RecognisedLine>& previousLines,
                                                         const FrameSize& frame) {
    std::vector<PixelRect> regions;
    for (const auto& area : changedAreas)
        if (const PixelRect clipped = area.clipped(frame.width, frame.height); !clipped.empty())
            regions.push_back(clipped);
    const double largestArea =
        largestPartialShare * static_cast<double>(frame.width) * static_cast<double>(frame.height);
    const auto tooMuch = [&] {
        if (static_cast<double>(totalArea(regions)) > largestArea)
            return true;
        const std::size_t rows = rowsHeld(regions, previousLines);
        return rows > mostRowsReadAgain ||
               (rows > mostRowsReadAcross && !withinTheirLines(regions, changedAreas, previousLines));
    };
    for (int round = 0; round < mostRounds; ++round) {
        bool grew = false;
        for (auto& region : regions)
            grew = takeWholeLines(region, previousLines) || grew;
        grew = mergeTouching(regions) || grew;
        for (auto& region : regions)
            leaveOut(region, previousLines);
        std::erase_if(regions, [](const PixelRect& region) { return region.empty(); });
        if (tooMuch())
            return std::nullopt;
        if (!grew)
            break;
    }
    for (auto& region : regions)
        region = withMargin(region, previousLines, frame).clipped(frame.width, frame.height);
    mergeTouching(regions);
    for (auto& region : regions) {
        takeWholeLines(region, previousLines);
        leaveOut(region, previousLines);
    }
    std::erase_if(regions, [](const PixelRect& region) { return region.empty(); });
    if (tooMuch())
        return std::nullopt;
    std::sort(regions.begin(), regions.end(),
              [](const PixelRect& a, const PixelRect& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    return regions;
}

} // namespace vantorel
