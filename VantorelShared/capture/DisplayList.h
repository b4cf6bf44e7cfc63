#pragma once

// The active displays as both programs see them: the capture service to
// capture them, the menu-bar app's display picker to offer them. A display's
// id is the 32-bit value stored in the settings and the capture rows, the same
// in both programs and across restarts of the display server.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantorel {

struct DisplayInfo {
    std::uint32_t id = 0;
    std::string name;
    // The display's rectangle on the desktop, in pixels; also its size "in
    // points" for capturing.
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool primary = false;

    friend bool operator==(const DisplayInfo&, const DisplayInfo&) = default;
};

struct DisplayList {
    // How many ids the capture service takes when every display is captured.
    static constexpr std::size_t maximumActiveCount = 16;

    // Every display, in the order the platform lists them.
    std::vector<DisplayInfo> displays;
    // The main display: the primary one, else the first listed; no value when
    // there is no display.
    std::optional<std::uint32_t> mainDisplayID;

    // The ids of the first `limit` displays, in order.
    std::vector<std::uint32_t> ids(std::size_t limit = maximumActiveCount) const;
    // The first display with this id, or null.
    const DisplayInfo* find(std::uint32_t id) const;
};

// Reads the active displays from the platform.
class DisplayListing {
public:
    virtual ~DisplayListing() = default;

    // The current list; an empty list when the platform cannot be asked.
    virtual DisplayList currentDisplays() = 0;
};

// The id of each display name, in the order given: the name's 32-bit FNV-1a
// hash. Names whose hashes clash (or give 0, which stands for "no display")
// are resolved in byte order of the names by hashing the name with a counter,
// so a name whose hash clashes with no other keeps its hash, and the ids do
// not depend on the order in which the platform lists the displays.
std::vector<std::uint32_t> displayIDsForNames(const std::vector<std::string>& names);

} // namespace vantorel
