#pragma once

// Puts test pictures on an X server's screen: draws an image straight onto
// the root window, where a capture of the screen reads it back.

#include "VantorelShared/capture/CapturedImage.h"

#include <string>

namespace vantorel::test {

// Draws `image` with its top left corner at (x, y) of the root window of the
// server `displayName` (":N"), and waits until the server has done it.
// Throws std::runtime_error when the server cannot be reached.
void paintOnRootWindow(const std::string& displayName, int x, int y, const CapturedImage& image);

} // namespace vantorel::test
