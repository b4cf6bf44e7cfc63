#include "VantorelCaptureService/recognition/IncrementalRecognizer.h"

#include "VantorelCaptureService/recognition/DarkOnLightGrey.h"
#include "VantorelCaptureService/recognition/LineMerge.h"
#include "VantorelCaptureService/recognition/RecognitionRegions.h"
#include "VantorelCaptureService/recognition/TesseractEngine.h"

#include <optional>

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

    const std::vector<std::uint8_t> grey = darkOnLightGrey(view);
    const GreyFrame frame{grey.data(), tiles.width(), tiles.height()};
    std::optional<std::vector<PixelRect>> regions;
    if (known && state.partialReadings < fullReadingPeriod)
        regions = regionsToRecognise(tiles.changedAreas(state.tiles), state.lines, frame);

    // Forgotten until the reading succeeds: a reading broken off leaves
    // nothing that the next frame could be compared with.
    DisplayState previous = std::move(state);
    m_displays.erase(displayID);
    Result result;
    std::vector<RecognisedLine> lines;
    int partialReadings = 0;
    if (regions) {
        std::vector<std::vector<RecognisedLine>> regionLines;
        regionLines.reserve(regions->size());
        for (const auto& region : *regions)
            regionLines.push_back(
                engine.recognise(grey.data(), frame.width, frame.height, region, cancelled));
        lines = mergeRecognisedLines(previous.lines, *regions, regionLines);
        partialReadings = previous.partialReadings + 1;
        result.reading = Reading::partial;
    } else {
        lines = engine.recognise(grey.data(), frame.width, frame.height,
                                 PixelRect{0, 0, frame.width, frame.height}, cancelled);
        result.reading = Reading::whole;
    }
    result.text = joinedText(lines);
    DisplayState& updated = stateFor(displayID);
    updated.digest = digest;
    updated.tiles = std::move(tiles);
    updated.lines = std::move(lines);
    updated.partialReadings = partialReadings;
    return result;
}

} // namespace vantorel
