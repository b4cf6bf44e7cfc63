#include "VantorelCaptureService/recognition/IncrementalRecognizer.h"

#include "VantorelCaptureService/recognition/DarkOnLightGrey.h"
#include "VantorelCaptureService/recognition/LineMerge.h"
#include "VantorelCaptureService/recognition/RecognitionRegions.h"
#include "VantorelCaptureService/recognition/TesseractEngine.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace vantorel {

std::string joinedText(const std::vector<RecognisedLine>& lines) {
    std::string text;
    for (const auto& line : lines) {
        if (!text.empty())
            text += '\n';
        text += line.text;
    }
    return text;
}

namespace {

// The previous frame's lines after its content moved up by `shift` pixel
// rows: a line whose rows all moved keeps its text at its new place, and a
// line whose rows stayed where they were (a status bar below a scrolled
// text) stays. The others are gone; the rows where they would have moved to
// that did move join `changed`: they hold some of the line, which is read
// again, and the lines themselves join `gone`. So does the moved line next
// to the rows that entered.
std::vector<RecognisedLine> linesAfterShift(const std::vector<RecognisedLine>& lines, const TileGrid& before,
                                            const TileGrid& after, int shift, std::vector<PixelRect>& changed,
                                            std::vector<RecognisedLine>& gone) {
    std::vector<RecognisedLine> kept;
    kept.reserve(lines.size());
    std::vector<PixelRect> moved;
    for (const auto& line : lines) {
        if (after.rowsMoved(before, line.box.y, line.box.bottom(), shift)) {
            RecognisedLine shifted = line;
            shifted.box.y -= shift;
            moved.push_back(shifted.box);
            kept.push_back(std::move(shifted));
        } else if (after.rowsMoved(before, line.box.y, line.box.bottom(), 0)) {
            kept.push_back(line);
        } else {
            const PixelRect rows = after.movedRows(
                before, PixelRect{line.box.x, line.box.y - shift, line.box.width, line.box.height}, shift);
            if (!rows.empty())
                changed.push_back(rows);
            gone.push_back(line);
        }
    }
    // The line that stood at the edge the content came in from was read
    // beside what stood there then (the frame's edge, a status bar), and the
    // engine reads a line by the lines around it (a glyph it is unsure of it
    // reads in the other language, "#3" for "設定"): read again beside the
    // lines that entered, it reads as a reading of the whole frame does,
    // which it would otherwise differ from until the next whole reading.
    const std::size_t entered = changed.size();
    for (std::size_t i = 0; i < entered; ++i) {
        const PixelRect band = changed[i];
        for (const auto& box : moved) {
            if (box.x >= band.right() || band.x >= box.right())
                continue;
            const bool beside = shift > 0
                                    ? box.y < band.y && box.bottom() + box.height >= band.y
                                    : box.bottom() > band.bottom() && box.y - box.height <= band.bottom();
            if (beside)
                changed.push_back(box);
        }
    }
    return kept;
}

// Rows of text above and below a region that its reading sees too, and then
// drops: the engine sizes its glyphs from the lines of a block, and misreads
// a lone short line of small text ("6.42" for "0.42") or a line of mixed
// Japanese that it reads well among others. The nearest line on each side is
// enough for that, and every further row read costs as much as a row kept:
// the context reaches over the nearest previous line in the region's
// columns, and this far where none is near.
constexpr int contextHeight = 40;
// A line of Latin text at least this long gives the engine glyphs enough to
// size from: a region holding one, among Latin text, reads alone as the whole
// frame reads it, at a third of the cost of reading it between its
// neighbours.
constexpr std::size_t selfSizingLength = 24;

struct Context {
    int above = contextHeight;
    int below = contextHeight;
};

bool latin(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// No context when the region held a long line of Latin text, and every line
// it held or that would frame it is Latin text. The lines are those kept and
// those gone from where the region stands: a paragraph that flowed anew and
// pushed what follows down holds none of the lines kept, and its lines gone
// tell what it held.
bool readableAlone(const PixelRect& region, const std::vector<RecognisedLine>& kept,
                   const std::vector<RecognisedLine>& gone) {
    bool sizing = false;
    for (const auto* lines : {&kept, &gone}) {
        for (const auto& line : *lines) {
            const PixelRect& box = line.box;
            if (box.x >= region.right() || region.x >= box.right() ||
                box.bottom() + contextHeight <= region.y || box.y >= region.bottom() + contextHeight)
                continue;
            if (!latin(line.text))
                return false;
            sizing = sizing || (region.intersects(box) && line.text.size() >= selfSizingLength);
        }
    }
    return sizing;
}

Context contextAround(const PixelRect& region, const std::vector<RecognisedLine>& lines) {
    Context context;
    for (const auto& line : lines) {
        const PixelRect& box = line.box;
        if (box.x >= region.right() || region.x >= box.right())
            continue;
        if (box.middle() < region.y)
            context.above = std::min(context.above, std::max(0, region.y - box.y + glyphOverhang));
        else if (box.middle() >= region.bottom())
            context.below =
                std::min(context.below, std::max(0, box.bottom() - region.bottom() + glyphOverhang));
    }
    return context;
}

std::vector<RecognisedLine> readInContext(TesseractEngine& engine, const std::uint8_t* grey,
                                          const FrameSize& frame, const PixelRect& region,
                                          const std::vector<RecognisedLine>& around,
                                          const std::vector<RecognisedLine>& gone, bool fullContext,
                                          const std::atomic<bool>& cancelled) {
    const Context reach = readableAlone(region, around, gone) ? Context{0, 0}
                          : fullContext                       ? Context{}
                                                              : contextAround(region, around);
    const PixelRect context =
        PixelRect{region.x, region.y - reach.above, region.width, region.height + reach.above + reach.below}
            .clipped(frame.width, frame.height);
    std::vector<RecognisedLine> lines =
        engine.recogniseAlone(grey, frame.width, frame.height, context, cancelled);
    std::erase_if(lines, [&](const RecognisedLine& line) { return !line.box.middleWithin(region); });
    for (auto& line : lines)
        line.look = lineLook(grey, frame, line.box);
    return lines;
}

// The previous lines that a region's lines take the place of, as
// mergeRecognisedLines replaces them.
void rememberReplaced(LineMemory& memory, const std::vector<RecognisedLine>& previous,
                      const std::vector<PixelRect>& regions) {
    for (const auto& line : previous)
        if (std::any_of(regions.begin(), regions.end(),
                        [&](const PixelRect& region) { return line.box.intersects(region); }))
            memory.remember(line);
}

// The pixel rows a partial reading looks at, in bands top to bottom: each
// region with its context, and room for the looks of lines that stand in it
// and reach beyond it.
std::vector<std::pair<int, int>> rowsLookedAt(const std::vector<PixelRect>& regions) {
    constexpr int reach = 2 * contextHeight;
    std::vector<std::pair<int, int>> bands;
    for (const auto& region : regions)
        bands.emplace_back(region.y - reach, region.bottom() + reach);
    std::sort(bands.begin(), bands.end());
    std::vector<std::pair<int, int>> merged;
    for (const auto& band : bands) {
        if (!merged.empty() && band.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, band.second);
        else
            merged.push_back(band);
    }
    return merged;
}

} // namespace

IncrementalRecognizer::DisplayState& IncrementalRecognizer::stateFor(std::uint32_t displayID) {
    if (m_displays.size() >= rememberedDisplays && !m_displays.contains(displayID)) {
        auto oldest = m_displays.begin();
        for (auto it = m_displays.begin(); it != m_displays.end(); ++it)
            if (it->second.lastUse < oldest->second.lastUse)
                oldest = it;
        m_displays.erase(oldest);
    }
    DisplayState& state = m_displays[displayID];
    state.lastUse = ++m_uses;
    return state;
}

IncrementalRecognizer::Result IncrementalRecognizer::recognise(TesseractEngine& engine,
                                                               const CapturedImage::View& view,
                                                               const FrameDigest& digest,
                                                               std::uint32_t displayID,
                                                               const std::atomic<bool>& cancelled) {
    DisplayState& state = stateFor(displayID);
    if (state.digest == digest)
        return {joinedText(state.lines), Reading::reused};
    TileGrid tiles(view);
    const bool known = state.tiles.width() > 0 && state.tiles.sameShape(tiles);
    if (known && state.tiles == tiles) {
        state.digest = digest;
        return {joinedText(state.lines), Reading::reused};
    }

    const FrameSize frame{tiles.width(), tiles.height()};
    std::optional<std::vector<PixelRect>> regions;
    // The lines of the previous frame where they stand in this one: moved
    // with the content when it scrolled.
    std::vector<RecognisedLine> kept;
    // The previous lines that neither moved nor stayed, where they stood.
    std::vector<RecognisedLine> gone;
    // After a scroll the lines read now stay while they move up, so each
    // partial reading's misreadings add up until the next whole reading:
    // those are read in the full context, which holds them to what a whole
    // reading gives (long Latin lines read alone as well as in it).
    bool fullContext = false;
    if (known && state.partialReadings < fullReadingPeriod) {
        if (const std::optional<int> shift = tiles.verticalShift(state.tiles)) {
            std::vector<PixelRect> changed = tiles.rowsChangedAfterShift(state.tiles, *shift);
            kept = linesAfterShift(state.lines, state.tiles, tiles, *shift, changed, gone);
            regions = regionsToRecognise(changed, kept, frame);
            fullContext = true;
        } else {
            kept = state.lines;
            regions = regionsToRecognise(tiles.changedAreas(state.tiles), kept, frame);
        }
    }

    // The frame as the engine reads it, where it is read: a partial reading
    // looks at its regions, their context and the lines that stand in them.
    std::vector<std::uint8_t> grey;
    if (regions) {
        grey.resize(static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height));
        for (const auto& [top, bottom] : rowsLookedAt(*regions))
            darkOnLightGreyRows(view, top, bottom, grey);
    } else {
        grey = darkOnLightGrey(view);
    }

    // Forgotten until the reading succeeds: a reading broken off leaves
    // nothing that the next frame could be compared with.
    DisplayState previous = std::move(state);
    m_displays.erase(displayID);
    Result result;
    std::vector<RecognisedLine> lines;
    int partialReadings = 0;
    LineMemory memory = std::move(previous.memory);
    if (regions) {
        std::vector<std::vector<RecognisedLine>> regionLines;
        regionLines.reserve(regions->size());
        bool read = false;
        for (const auto& region : *regions) {
            if (std::optional<std::vector<RecognisedLine>> recalled =
                    memory.recall(grey.data(), frame, region, kept)) {
                regionLines.push_back(std::move(*recalled));
                continue;
            }
            regionLines.push_back(
                readInContext(engine, grey.data(), frame, region, kept, gone, fullContext, cancelled));
            read = true;
        }
        rememberReplaced(memory, kept, *regions);
        lines = mergeRecognisedLines(kept, *regions, regionLines);
        // Lines recalled were read since the last whole reading: they add
        // no drift of their own.
        partialReadings = previous.partialReadings + (read ? 1 : 0);
        result.reading = read ? Reading::partial : Reading::reused;
    } else {
        lines = engine.recognise(grey.data(), frame.width, frame.height,
                                 PixelRect{0, 0, frame.width, frame.height}, cancelled);
        for (auto& line : lines)
            line.look = lineLook(grey.data(), frame, line.box);
        memory.clear();
        result.reading = Reading::whole;
    }
    result.text = joinedText(lines);
    DisplayState& updated = stateFor(displayID);
    updated.digest = digest;
    updated.tiles = std::move(tiles);
    updated.lines = std::move(lines);
    updated.memory = std::move(memory);
    updated.partialReadings = partialReadings;
    return result;
}

} // namespace vantorel
