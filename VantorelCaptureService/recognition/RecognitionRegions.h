#pragma once

// Where to read again when part of a display changed: the changed areas grown
// to whole text lines of the previous frame and to blank rows and columns of
// the new one, so that no line is cut and every region stands on its own for
// the engine's layout analysis.

#include "VantorelCaptureService/recognition/RecognisedLine.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vantorel {

// A grey frame as the engine reads it: one byte per pixel, dark text on light,
// rows of `width` bytes.
struct GreyFrame {
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
};

// Above this share of the frame, reading the regions costs about as much as
// reading the whole frame, and the whole frame reads its layout best.
inline constexpr double largestPartialShare = 0.35;

// Changes that touch more rows of text than this moved the layout (a page
// scrolled, a dialog opened across the text): the engine reads lines
// differently in a new layout, so the whole frame is read. Previous lines
// side by side on one row (a label and its text read apart) are one row.
inline constexpr std::size_t mostRowsReadAgain = 4;

// Disjoint regions, top to bottom, that together cover every changed area and
// every previous line that a changed area touches; no value when they would
// cover more than `largestPartialShare` of the frame or touch more than
// `mostRowsReadAgain` rows of previous lines.
std::optional<std::vector<PixelRect>> regionsToRecognise(const std::vector<PixelRect>& changedAreas,
                                                         const std::vector<RecognisedLine>& previousLines,
                                                         const GreyFrame& frame);

} // namespace vantorel
