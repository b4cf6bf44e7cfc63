#pragma once

// Puts the lines read in the changed regions of a frame among the lines kept
// from the previous frame, in the order a reading of the whole frame gives.

#include "VantorelCaptureService/recognition/RecognisedLine.h"

#include <vector>

namespace vantorel {

// `previous`: the previous frame's lines in reading order. `regions`: the
// disjoint regions read again, each of which holds whole every previous line
// that it touches. `regionLines[i]`: the lines read in `regions[i]`, in
// reading order. A region's lines take the place of the largest previous line
// it holds, and the others it holds go; a region that held none follows the nearest line above it in the
// same column, else goes before the nearest line below it in the same column,
// else among the others by its height on the screen.
std::vector<RecognisedLine> mergeRecognisedLines(const std::vector<RecognisedLine>& previous,
                                                 const std::vector<PixelRect>& regions,
                                                 const std::vector<std::vector<RecognisedLine>>& regionLines);

} // namespace vantorel
