#include "VantorelShared/platform/x11/X11DisplayList.h"

#include "VantorelShared/platform/x11/X11Error.h"
#include "VantorelShared/platform/x11/XcbConnection.h"

#include <algorithm>
#include <xcb/randr.h>
#include <xcb/xcb.h>

namespace vantorel {

namespace {

xcb_window_t rootWindow(xcb_connection_t* connection, int screenNumber) {
    const xcb_screen_t* screen = screenOf(connection, screenNumber);
    if (screen == nullptr)
        throw X11Error("the X server has no screen " + std::to_string(screenNumber));
    return screen->root;
}

bool hasRandR15(xcb_connection_t* connection) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_randr_id);
    if (extension == nullptr)
        throw X11Error("connection to the X server lost during QueryExtension(RANDR)");
    if (extension->present == 0)
        return false;
    const auto version = requireReply(xcb_randr_query_version_reply, connection,
                                      xcb_randr_query_version(connection, 1, 5), "RRQueryVersion");
    return version->major_version > 1 || (version->major_version == 1 && version->minor_version >= 5);
}

// Asks for every name `known` lacks at once, then collects the answers.
std::vector<std::string> atomNames(xcb_connection_t* connection, const std::vector<xcb_atom_t>& atoms,
                                   std::map<std::uint32_t, std::string>& known) {
    std::map<xcb_atom_t, xcb_get_atom_name_cookie_t> cookies;
    for (const xcb_atom_t atom : atoms) {
        // A monitor without a name goes by the empty one.
        if (atom != XCB_ATOM_NONE && !known.contains(atom) && !cookies.contains(atom))
            cookies.emplace(atom, xcb_get_atom_name(connection, atom));
    }
    for (const auto& [atom, cookie] : cookies) {
        const auto reply = requireReply(xcb_get_atom_name_reply, connection, cookie, "GetAtomName");
        known[atom].assign(xcb_get_atom_name_name(reply.get()),
                           static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
    }
    std::vector<std::string> names;
    names.reserve(atoms.size());
    for (const xcb_atom_t atom : atoms)
        names.push_back(atom == XCB_ATOM_NONE ? std::string() : known.at(atom));
    return names;
}

} // namespace

DisplayList X11DisplayList::read(xcb_connection_t* connection, int screenNumber) {
    ServerFacts facts;
    return read(connection, screenNumber, facts);
}

DisplayList X11DisplayList::read(xcb_connection_t* connection, int screenNumber, ServerFacts& facts) {
    const xcb_window_t root = rootWindow(connection, screenNumber);
    if (!facts.hasRandR15)
        facts.hasRandR15 = hasRandR15(connection);
    if (!*facts.hasRandR15)
        return {};

    const auto reply = requireReply(xcb_randr_get_monitors_reply, connection,
                                    xcb_randr_get_monitors(connection, root, 1), "RRGetMonitors");

    DisplayList list;
    std::vector<xcb_atom_t> nameAtoms;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t& monitor = *it.data;
        nameAtoms.push_back(monitor.name);
        list.displays.push_back(
            DisplayInfo{0, {}, monitor.x, monitor.y, monitor.width, monitor.height, monitor.primary != 0});
    }

    auto names = atomNames(connection, nameAtoms, facts.atomNames);
    const auto ids = displayIDsForNames(names);
    for (std::size_t i = 0; i < list.displays.size(); ++i) {
        list.displays[i].id = ids[i];
        list.displays[i].name = std::move(names[i]);
    }

    const auto primary = std::find_if(list.displays.begin(), list.displays.end(),
                                      [](const DisplayInfo& display) { return display.primary; });
    if (primary != list.displays.end())
        list.mainDisplayID = primary->id;
    else if (!list.displays.empty())
        list.mainDisplayID = list.displays.front().id;
    return list;
}

DisplayList X11DisplayList::currentDisplays() {
    XcbConnection connection;
    if (connection.hasError())
        return {};
    try {
        return read(connection.get(), connection.screenNumber());
    } catch (const X11Error&) {
        return {};
    }
}

} // namespace vantorel
