#pragma once

#include "VantorelShared/capture/OCRProcessing.h"

namespace vantorel {

// A recogniser that recognises nothing: the empty text for every image.
class NoOpOCRProcessor final : public OCRProcessing {
public:
    std::string recognizeText(const CapturedImage& image) override;
};

} // namespace vantorel
