#include "VantorelCaptureService/platform/x11/X11CaptureBackend.h"

#include "VantorelCaptureService/platform/x11/FrontmostApplication.h"
#include "VantorelCaptureService/platform/x11/ScreenCaptureManager.h"
#include "VantorelShared/platform/x11/X11ScreenAccess.h"

#include <memory>

namespace vantorel {

CaptureBackend makeX11CaptureBackend() {
    return {.capturer = std::make_shared<ScreenCaptureManager>(),
            .access = std::make_shared<X11ScreenAccess>(),
            .frontmostApplication = [application = std::make_shared<FrontmostApplication>()] {
                return application->bundleIdentifier();
            }};
}

} // namespace vantorel
