#pragma once

// Reads a display's frames where they changed. It keeps, per display, the
// lines read on the last frame with their boxes and the frame's tile grid;
// a new frame is compared tile by tile, the regions around the changed tiles
// are read again (whole lines, with a margin), and their lines take the place
// of the lines they cover. When the content scrolled, the lines that moved
// keep their text at their new place and only the rows that entered are
// read, with the line next to them. A region that shows only lines as they
// looked when they were read before (LineMemory) takes their text without a
// reading. The whole frame is read instead when the display is new or
// changed its size, when the regions would cover much of the frame, and
// after `fullReadingPeriod` partial readings in a row. Not thread-safe: its
// owner serialises the calls.

#include "VantorelCaptureService/recognition/LineMemory.h"
#include "VantorelCaptureService/recognition/RecognisedLine.h"
#include "VantorelCaptureService/recognition/TileGrid.h"
#include "VantorelShared/capture/CapturedImage.h"
#include "VantorelShared/capture/FrameDigest.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vantorel {

class TesseractEngine;

class IncrementalRecognizer {
public:
    // Partial readings in a row after which a display's frame is read whole.
    static constexpr int fullReadingPeriod = 30;
    // Displays remembered at most; the service captures up to 16.
    static constexpr std::size_t rememberedDisplays = 16;

    // reused: the text came without the engine, from the previous frame or
    // from lines remembered.
    enum class Reading { reused, partial, whole };
    struct Result {
        std::string text;
        Reading reading = Reading::whole;
    };

    // Reads `view`, whose digest is `digest`, as the next frame of
    // `displayID` with `engine`. Throws what the engine throws; the display
    // is then forgotten, and its next frame is read whole.
    Result recognise(TesseractEngine& engine, const CapturedImage::View& view, const FrameDigest& digest,
                     std::uint32_t displayID, const std::atomic<bool>& cancelled);

    // Forgets every display.
    void clear() { m_displays.clear(); }

private:
    struct DisplayState {
        // The whole frame's digest, beside its tiles': an unchanged frame,
        // the most common one, is found without building its tile grid.
        FrameDigest digest;
        TileGrid tiles;
        std::vector<RecognisedLine> lines;
        // Lines replaced since the last whole reading.
        LineMemory memory;
        int partialReadings = 0;
        std::uint64_t lastUse = 0;
    };

    DisplayState& stateFor(std::uint32_t displayID);

    std::map<std::uint32_t, DisplayState> m_displays;
    std::uint64_t m_uses = 0;
};

// The lines' texts joined by "\n".
std::string joinedText(const std::vector<RecognisedLine>& lines);

} // namespace vantorel
