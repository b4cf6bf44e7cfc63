#pragma once

#include "VantorelShared/capture/DisplayList.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vantorel {

class WaylandConnection;

// The displays of a Wayland session: one display per output, in the order
// the compositor announces them, each at its logical position and size
// (xdg-output; wl_output alone reports every output at 0,0 on some
// compositors). A display's id is the hash of the output's connector name,
// the same name X11's RandR gives the monitor, so a monitor keeps its id
// across X11 and Wayland sessions. The main display is the output at the
// layout's origin, else the first one listed.
class WaylandDisplayList final : public DisplayListing {
public:
    // How long the compositor may take to answer a listing.
    static constexpr std::chrono::milliseconds answerTimeout{5000};

    // Connects to $WAYLAND_DISPLAY for each read. An empty list when the
    // compositor cannot be reached or fails to answer.
    DisplayList currentDisplays() override;

    // Reads the list on an open connection. Throws WaylandError when the
    // compositor fails to answer in time or the connection is lost.
    static DisplayList read(const WaylandConnection& connection);

    // The list of the outputs as the compositor described them, in its
    // order (their ids not yet set): outputs without an area (being set up,
    // or off) left out, each id from its name, the main display chosen.
    static DisplayList fromOutputs(std::vector<DisplayInfo> outputs);
};

} // namespace vantorel
