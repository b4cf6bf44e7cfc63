#include "VantorelCaptureService/recognition/LineMemory.h"

#include <algorithm>
#include <xxhash.h>

namespace vantorel {

namespace {

PixelRect lookArea(const PixelRect& box, const FrameSize& frame) {
    return PixelRect{box.x - glyphOverhang, box.y - glyphOverhang, box.width + 2 * glyphOverhang,
                     box.height + 2 * glyphOverhang}
        .clipped(frame.width, frame.height);
}

// As a reading of the region keeps the lines it reads: by their middle row.
bool standsIn(const PixelRect& box, const PixelRect& region) {
    return box.middleWithin(region) && box.x < region.right() && region.x < box.right();
}

bool inside(int x, int y, const PixelRect& area) {
    return x >= area.x && x < area.right() && y >= area.y && y < area.bottom();
}

} // namespace

std::uint64_t lineLook(const std::uint8_t* grey, const FrameSize& frame, const PixelRect& box) {
    const PixelRect area = lookArea(box, frame);
    std::uint64_t hash = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(area.width)) << 32) |
                         static_cast<std::uint32_t>(area.height);
    for (int y = area.y; y < area.bottom(); ++y)
        hash = XXH3_64bits_withSeed(grey + static_cast<std::size_t>(y) * frame.width + area.x,
                                    static_cast<std::size_t>(std::max(0, area.width)), hash);
    return hash == 0 ? 1 : hash;
}

void LineMemory::remember(const RecognisedLine& line) {
    if (line.look == 0 || std::any_of(m_lines.begin(), m_lines.end(), [&](const RecognisedLine& known) {
            return known.look == line.look && known.box == line.box;
        }))
        return;
    if (m_lines.size() == capacity)
        m_lines.pop_front();
    m_lines.push_back(line);
}

std::optional<std::vector<RecognisedLine>>
LineMemory::recall(const std::uint8_t* grey, const FrameSize& frame, const PixelRect& region,
                   const std::vector<RecognisedLine>& current) const {
    std::vector<RecognisedLine> found;
    std::vector<PixelRect> covered;
    const auto consider = [&](const RecognisedLine& line) {
        if (line.look == 0 || !standsIn(line.box, region))
            return;
        const PixelRect area = lookArea(line.box, frame);
        // Two remembered lines at one place cannot both show.
        if (std::any_of(covered.begin(), covered.end(),
                        [&](const PixelRect& other) { return other.intersects(area); }))
            return;
        if (lineLook(grey, frame, line.box) != line.look)
            return;
        found.push_back(line);
        covered.push_back(area);
    };
    for (const auto& line : current)
        consider(line);
    for (auto it = m_lines.rbegin(); it != m_lines.rend(); ++it)
        consider(*it);
    if (found.empty())
        return std::nullopt;

    // Anything else in the region, a mark beside a recalled line or a line
    // never seen, would be read with it: then the region is read.
    const PixelRect inFrame = region.clipped(frame.width, frame.height);
    std::optional<std::uint8_t> background;
    for (int y = inFrame.y; y < inFrame.bottom(); ++y) {
        const std::uint8_t* row = grey + static_cast<std::size_t>(y) * frame.width;
        for (int x = inFrame.x; x < inFrame.right(); ++x) {
            if (std::any_of(covered.begin(), covered.end(),
                            [&](const PixelRect& area) { return inside(x, y, area); }))
                continue;
            if (!background)
                background = row[x];
            else if (row[x] != *background)
                return std::nullopt;
        }
    }
    std::sort(found.begin(), found.end(), [](const RecognisedLine& a, const RecognisedLine& b) {
        return a.box.y != b.box.y ? a.box.y < b.box.y : a.box.x < b.box.x;
    });
    return found;
}

} // namespace vantorel
