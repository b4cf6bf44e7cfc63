#pragma once

#include <optional>
#include <string>

namespace vantorel {

// The application id of the active window on the X display named by
// $DISPLAY (EWMH _NET_ACTIVE_WINDOW): its _GTK_APPLICATION_ID, else its
// _KDE_NET_WM_DESKTOP_FILE, else the class part of its WM_CLASS. No value
// when there is no active window, the window has gone meanwhile, it carries
// none of them, or the server cannot be reached. Keeps nothing between calls;
// the capture loop calls it once per capture from its own thread.
std::optional<std::string> frontmostBundleIdentifier();

} // namespace vantorel
