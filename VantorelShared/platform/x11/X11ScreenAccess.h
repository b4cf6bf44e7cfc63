#pragma once

// Whether this process may read the screen on X11. There is nothing to ask
// the user for on X11; a Wayland session counts as not permitted, because
// its X server (Xwayland) sees only the windows of X clients.

#include "VantorelShared/capture/ScreenAccess.h"

namespace vantorel {

class XcbConnection;

class X11ScreenAccess final : public ScreenAccess {
public:
    // The whole check, on a connection of its own to $DISPLAY.
    bool hasPermission() override;
    // Nothing to ask for: answers as hasPermission does.
    bool requestPermission() override;

    // The screen behind an open connection may be read: the session is not a
    // Wayland one, and the server is reachable, is not Xwayland and hands out
    // the root window's pixels.
    static bool permitsReading(const XcbConnection& connection);
};

} // namespace vantorel
