#pragma once

#include "VantorelCaptureService/recognition/PixelRect.h"

#include <cstdint>
#include <string>

namespace vantorel {

// One text line as the engine read it: its text without the line break, and
// where it stands in the frame.
struct RecognisedLine {
    std::string text;
    PixelRect box;
    // A hash of the line's pixels as they were when it was read (LineMemory);
    // 0 when not known.
    std::uint64_t look = 0;

    friend bool operator==(const RecognisedLine&, const RecognisedLine&) = default;
};

} // namespace vantorel
