#pragma once

#include "VantorelShared/capture/CapturedImage.h"

#include <string>

namespace vantorel {

// Recognises the text of an image. Blocks until done; throws on failure.
class OCRProcessing {
public:
    virtual ~OCRProcessing() = default;

    virtual std::string recognizeText(const CapturedImage& image) = 0;
};

} // namespace vantorel
