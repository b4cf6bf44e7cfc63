#pragma once

#include "VantorelShared/capture/DisplayList.h"

#include <cstdint>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace vantorel {

// The displays of an X server: one display per RandR 1.5 monitor, in the
// server's order. A monitor's id derives from its name alone, so the same
// monitor has the same id in every program and after the server restarts.
// The main display is the monitor flagged primary, else the first one listed:
// servers where no primary was chosen (Xvfb among them) flag none.
class X11DisplayList final : public DisplayListing {
public:
    // Connects to $DISPLAY for each read. An empty list when the server
    // cannot be reached or fails to answer.
    DisplayList currentDisplays() override;

    // Reads the list on an open connection. Throws X11Error when the server
    // fails to answer; an empty list when it lacks RandR 1.5.
    static DisplayList read(xcb_connection_t* connection, int screenNumber);
};

} // namespace vantorel
