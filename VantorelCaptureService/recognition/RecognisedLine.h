#pragma once

#include "VantorelCaptureService/recognition/PixelRect.h"

#include <string>

namespace vantorel {

// One text line as the engine read it: its text without the line break, and
// where it stands in the frame.
struct RecognisedLine {
    std::string text;
    PixelRect box;

    friend bool operator==(const RecognisedLine&, const RecognisedLine&) = default;
};

} // namespace vantorel
