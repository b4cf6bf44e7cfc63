#pragma once

// What a display's lines looked like when they were read, so that a line
// that returns to an earlier look costs no reading: a blinking text cursor,
// the highlighted current line moving away and back, an undo, a selection
// toggled. A look is a 64-bit hash of the exact pixels of the line's box,
// with the glyphs' overhang, on the frame as prepared for the engine, and of
// the box's size; a line is recalled only where its pixels hash the same at
// the place it was read, and only when nothing else stands in the region to
// read. Holds at most `capacity` lines, the most recently replaced; the
// recogniser empties it at every whole reading, so that no text outlives
// the reading that bounds drift. Not thread-safe: its owner serialises calls.

#include "VantorelCaptureService/recognition/RecognisedLine.h"
#include "VantorelCaptureService/recognition/RecognitionRegions.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace vantorel {

// Glyphs reach a pixel or two beyond the boxes the engine gives their line.
inline constexpr int glyphOverhang = 2;

// The look of `box` on a grey frame: never 0, which stands for "not known".
std::uint64_t lineLook(const std::uint8_t* grey, const FrameSize& frame, const PixelRect& box);

class LineMemory {
public:
    // A few screens of lines: a display's text of the last few readings,
    // some tens of kilobytes.
    static constexpr std::size_t capacity = 256;

    // Keeps `line`, whose look must be known, dropping the oldest line when
    // full.
    void remember(const RecognisedLine& line);
    void clear() { m_lines.clear(); }
    std::size_t size() const { return m_lines.size(); }

    // The lines that stand in `region` of the frame, in reading order, when
    // the region shows nothing but lines remembered or `current`, each with
    // the look it was read with, on a plain background; no value otherwise.
    std::optional<std::vector<RecognisedLine>> recall(const std::uint8_t* grey, const FrameSize& frame,
                                                      const PixelRect& region,
                                                      const std::vector<RecognisedLine>& current) const;

private:
    std::deque<RecognisedLine> m_lines; // oldest first
};

} // namespace vantorel
