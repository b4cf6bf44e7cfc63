#pragma once

#include <stdexcept>

namespace vantorel {

// The screen capturer's own error: the process may not read the screen. It
// reaches the capture loop only as an error to count.
class ScreenCaptureError : public std::runtime_error {
public:
    enum class Code { permissionDenied };

    explicit ScreenCaptureError(Code code);

    Code code() const noexcept { return m_code; }

    friend bool operator==(const ScreenCaptureError& a, const ScreenCaptureError& b) {
        return a.m_code == b.m_code;
    }

private:
    Code m_code;
};

} // namespace vantorel
