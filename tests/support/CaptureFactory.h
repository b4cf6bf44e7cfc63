#pragma once

#include "VantorelShared/store/Capture.h"

#include <optional>
#include <string>
#include <utility>

namespace vantorel::test {

// A capture with what the timeline shows: time, image, text and summary.
inline Capture makeCapture(double at, std::string imagePath, std::optional<std::string> text,
                           std::optional<std::string> ai = std::nullopt) {
    Capture c;
    c.capturedAt = at;
    c.imagePath = std::move(imagePath);
    c.ocrText = std::move(text);
    c.aiSummary = std::move(ai);
    return c;
}

} // namespace vantorel::test
