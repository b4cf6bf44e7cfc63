#pragma once

#include "VantorelCaptureService/platform/CaptureBackend.h"

namespace vantorel {

// Outputs captured through the desktop portal. No application in front:
// Wayland offers ordinary clients no portable way to tell which one it is.
CaptureBackend makeWaylandCaptureBackend();

} // namespace vantorel
