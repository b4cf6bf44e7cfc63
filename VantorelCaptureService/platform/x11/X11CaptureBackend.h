#pragma once

#include "VantorelCaptureService/platform/CaptureBackend.h"

namespace vantorel {

// RandR monitors captured through MIT-SHM, the EWMH active window's
// application id as the application in front.
CaptureBackend makeX11CaptureBackend();

} // namespace vantorel
