#pragma once

// Prepares a captured screen for the recogniser: one grey byte per pixel,
// with every region whose surroundings are dark (terminals, dark themes,
// dark title bars) turned over so that all text reads dark on light. The
// engine copes with a screen that is dark all over, but its page layout
// loses or garbles light text in a dark part of a light screen, such as a
// terminal beside a browser.

#include "VantorelShared/capture/CapturedImage.h"

#include <cstdint>
#include <vector>

namespace vantorel {

// Rows of `view.width` bytes, top to bottom, without padding.
std::vector<std::uint8_t> darkOnLightGrey(const CapturedImage::View& view);

// The same for pixel rows `top` to `bottom` (excluded) only, written into
// those rows of `grey`, a whole frame's rows: each is what the whole frame's
// preparation gives, at the cost of those rows and a band of surroundings
// around them.
void darkOnLightGreyRows(const CapturedImage::View& view, int top, int bottom,
                         std::vector<std::uint8_t>& grey);

} // namespace vantorel
