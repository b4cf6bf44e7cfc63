#pragma once

// One connection to the Wayland compositor named by WAYLAND_DISPLAY (a name
// in XDG_RUNTIME_DIR or an absolute path), closed when the object goes away.
// Every wait on the compositor is bounded, so a compositor that hangs fails
// the call instead of holding the capture loop. Used on one thread at a time.

#include <chrono>

struct wl_display;

namespace vantorel {

class WaylandConnection {
public:
    WaylandConnection();
    ~WaylandConnection();
    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    // No compositor could be reached (WAYLAND_DISPLAY unset, no socket, or
    // the compositor refused the connection).
    bool hasError() const { return m_display == nullptr; }
    wl_display* get() const { return m_display; }

    // Waits until the compositor has handled every request sent so far and
    // its answers have been dispatched. Throws WaylandError when the
    // connection fails or `timeout` runs out first.
    void roundtrip(std::chrono::milliseconds timeout) const;

private:
    wl_display* m_display = nullptr;
};

// WAYLAND_DISPLAY is set and not empty.
bool waylandDisplayNamed();

} // namespace vantorel
