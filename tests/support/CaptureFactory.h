#pragma once

#include "VantorelShared/store/Capture.h"

#include <optional>
#include <string>
#include <utility>

namespace vantorel::test {

// A capture as the store and the timeline see one, with each field set by name so that no two tests
// disagree on argument order: makeCapture(10).image("a.jpg").text("words").
class CaptureBuilder {
public:
    explicit CaptureBuilder(double at) {
        m_capture.capturedAt = at;
        m_capture.displayID = 1;
        m_capture.imagePath = "a.jpg";
    }

    CaptureBuilder& image(std::string path) {
        m_capture.imagePath = std::move(path);
        return *this;
    }
    CaptureBuilder& text(std::optional<std::string> text) {
        m_capture.ocrText = std::move(text);
        return *this;
    }
    CaptureBuilder& summary(std::optional<std::string> summary) {
        m_capture.aiSummary = std::move(summary);
        return *this;
    }
    CaptureBuilder& archived(bool archived = true) {
        m_capture.isArchived = archived;
        return *this;
    }

    operator Capture() const { return m_capture; }

private:
    Capture m_capture;
};

inline CaptureBuilder makeCapture(double at) {
    return CaptureBuilder(at);
}

} // namespace vantorel::test
