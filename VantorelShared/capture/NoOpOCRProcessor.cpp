#include "VantorelShared/capture/NoOpOCRProcessor.h"

namespace vantorel {

std::string NoOpOCRProcessor::recognizeText(const CapturedImage&) {
    return {};
}

} // namespace vantorel
