#pragma once

#include "VantorelShared/capture/CapturedImage.h"

#include <cstdint>
#include <string>

namespace vantorel {

// Recognises the text of an image. Blocks until done; throws on failure.
class OCRProcessing {
public:
    virtual ~OCRProcessing() = default;

    virtual std::string recognizeText(const CapturedImage& image) = 0;

    // The text of a frame of the display `displayID`; the capture loop calls
    // this one. A recogniser may keep what it read on that display's previous
    // frame and read again only what changed; by default it reads the frame
    // as any image.
    virtual std::string recognizeDisplayText(const CapturedImage& image, std::uint32_t displayID) {
        static_cast<void>(displayID);
        return recognizeText(image);
    }
};

} // namespace vantorel
