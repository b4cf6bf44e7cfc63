#include "VantorelShared/platform/x11/X11SessionBackend.h"

#include "VantorelShared/platform/x11/X11DisplayList.h"
#include "VantorelShared/platform/x11/X11ScreenAccess.h"

#include <cstdlib>

namespace vantorel {

bool X11SessionBackend::servesThisSession() const {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

std::unique_ptr<DisplayListing> X11SessionBackend::makeDisplayListing() const {
    return std::make_unique<X11DisplayList>();
}

std::unique_ptr<ScreenAccess> X11SessionBackend::makeScreenAccess() const {
    return std::make_unique<X11ScreenAccess>();
}

const SessionBackend& x11SessionBackend() {
    static const X11SessionBackend backend;
    return backend;
}

} // namespace vantorel
