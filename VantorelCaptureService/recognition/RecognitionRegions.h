#pragma once

// Where to read again when part of a display changed, decided from the
// previous reading's own lines: a changed area takes whole every line it
// covers much of, and gets a margin of background that stops at the lines
// left alone, so that no line is cut and one changed row of a dense screen
// (a terminal, where glyphs fill their cells and no blank pixel row parts
// two lines) is one line read again.

#include "VantorelCaptureService/recognition/RecognisedLine.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vantorel {

// A frame's size, as the engine reads it.
struct FrameSize {
    int width = 0;
    int height = 0;
};

// Above this share of the frame, reading the regions costs about as much as
// reading the whole frame, and the whole frame reads its layout best.
inline constexpr double largestPartialShare = 0.35;

// Changes that touch more rows of text than this moved the layout (a new
// page): the engine reads lines differently in a new layout, so the whole
// frame is read. A paragraph whose words flowed anew stays below it.
// Previous lines side by side on one row (a label and its text read apart)
// are one row.
inline constexpr std::size_t mostRowsReadAgain = 12;
// Changes that reach beyond the columns of the lines they touch (a dialog
// opened across the text) moved the layout once they touch more rows than
// this.
inline constexpr std::size_t mostRowsReadAcross = 4;

// Disjoint regions, top to bottom, that together cover every changed area
// (less slivers that reach into lines left alone) and hold whole every
// previous line that they touch; no value when they would cover more than
// `largestPartialShare` of the frame or hold more than `mostRowsReadAgain`
// rows of previous lines.
std::optional<std::vector<PixelRect>> regionsToRecognise(const std::vector<PixelRect>& changedAreas,
                                                         const std::vector<RecognisedLine>& previousLines,
                                                         const FrameSize& frame);

} // namespace vantorel
