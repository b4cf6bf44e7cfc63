#include "VantorelCaptureService/recognition/LineMerge.h"

#include <cstddef>
#include <limits>

namespace vantorel {

namespace {

// Where a region's lines go: before or after the previous line `index`, or
// at the end when `index` is the number of previous lines.
struct Placement {
    std::size_t index = 0;
    bool after = false;
};

bool sameColumn(const PixelRect& a, const PixelRect& b) {
    return a.x < b.right() && b.x < a.right();
}

Placement placeWithoutPredecessor(const std::vector<RecognisedLine>& previous,
                                  const std::vector<bool>& replaced, const PixelRect& region) {
    std::size_t above = previous.size();
    std::size_t below = previous.size();
    int aboveBottom = std::numeric_limits<int>::min();
    int belowTop = std::numeric_limits<int>::max();
    for (std::size_t i = 0; i < previous.size(); ++i) {
        if (replaced[i] || !sameColumn(previous[i].box, region))
            continue;
        const PixelRect& box = previous[i].box;
        if (box.bottom() <= region.y && box.bottom() > aboveBottom) {
            above = i;
            aboveBottom = box.bottom();
        }
        if (box.y >= region.bottom() && box.y < belowTop) {
            below = i;
            belowTop = box.y;
        }
    }
    if (above < previous.size())
        return {above, true};
    if (below < previous.size())
        return {below, false};
    for (std::size_t i = 0; i < previous.size(); ++i)
        if (!replaced[i] && previous[i].box.y > region.y)
            return {i, false};
    return {previous.size(), false};
}

} // namespace

std::vector<RecognisedLine>
mergeRecognisedLines(const std::vector<RecognisedLine>& previous, const std::vector<PixelRect>& regions,
                     const std::vector<std::vector<RecognisedLine>>& regionLines) {
    std::vector<bool> replaced(previous.size(), false);
    std::vector<Placement> placements(regions.size());
    std::vector<bool> placed(regions.size(), false);
    // A region's lines go where the largest line it replaces stood: the
    // engine may have read a row as a scrap apart from the rest of it (a
    // border glyph, a mark), and that scrap can stand far from the row in
    // reading order.
    std::vector<long long> largest(regions.size(), -1);
    for (std::size_t r = 0; r < regions.size(); ++r) {
        for (std::size_t i = 0; i < previous.size(); ++i) {
            if (!previous[i].box.intersects(regions[r]))
                continue;
            replaced[i] = true;
            if (previous[i].box.area() > largest[r]) {
                largest[r] = previous[i].box.area();
                placements[r] = {i, false};
                placed[r] = true;
            }
        }
    }
    for (std::size_t r = 0; r < regions.size(); ++r)
        if (!placed[r])
            placements[r] = placeWithoutPredecessor(previous, replaced, regions[r]);

    std::vector<RecognisedLine> merged;
    const auto emit = [&](std::size_t index, bool after) {
        for (std::size_t r = 0; r < regions.size(); ++r)
            if (placements[r].index == index && placements[r].after == after)
                merged.insert(merged.end(), regionLines[r].begin(), regionLines[r].end());
    };
    for (std::size_t i = 0; i < previous.size(); ++i) {
        emit(i, false);
        if (!replaced[i])
            merged.push_back(previous[i]);
        emit(i, true);
    }
    emit(previous.size(), false);
    return merged;
}

} // namespace vantorel
