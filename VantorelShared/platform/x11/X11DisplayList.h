#pragma once

#include "VantorelShared/capture/DisplayList.h"

#include <cstdint>
#include <map>
#include <optional>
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

    // What a server answered once and answers the same for as long as a
    // connection to it stays open: whether it has RandR 1.5, and the names of
    // atoms (an atom is never renamed nor freed while a client is connected).
    // Kept beside its connection, it spares a list read again and again all
    // but one question.
    struct ServerFacts {
        std::optional<bool> hasRandR15;
        std::map<std::uint32_t, std::string> atomNames;
    };

    // Reads the list on an open connection. Throws X11Error when the server
    // fails to answer; an empty list when it lacks RandR 1.5.
    static DisplayList read(xcb_connection_t* connection, int screenNumber);
    // The same, asking only what `facts`, kept for this connection, does not
    // hold yet, and adding the answers to it.
    static DisplayList read(xcb_connection_t* connection, int screenNumber, ServerFacts& facts);
};

} // namespace vantorel
