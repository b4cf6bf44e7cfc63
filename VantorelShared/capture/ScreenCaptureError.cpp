#include "VantorelShared/capture/ScreenCaptureError.h"

namespace vantorel {

ScreenCaptureError::ScreenCaptureError(Code code)
    : std::runtime_error("ScreenCaptureError.permissionDenied"), m_code(code) {}

} // namespace vantorel
