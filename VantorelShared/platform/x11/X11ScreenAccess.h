#pragma once

// Whether this process may read the screen on X11: the screen-recording
// permission check of both programs (the capture service before capturing,
// the menu-bar app for its banner). There is nothing to ask the user for on
// X11; a Wayland session counts as not permitted, because its X server
// (Xwayland) sees only the windows of X clients.

namespace vantorel {

class XcbConnection;

// The whole check, on a connection of its own to $DISPLAY.
bool x11ScreenCapturePermitted();

// WAYLAND_DISPLAY is set: the desktop session is a Wayland one.
bool inWaylandSession();

// The server behind the connection is reachable, is not Xwayland, and hands
// out the root window's pixels.
bool x11RootWindowReadable(const XcbConnection& connection);

} // namespace vantorel
