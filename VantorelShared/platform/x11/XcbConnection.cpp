#include "VantorelShared/platform/x11/XcbConnection.h"

#include "VantorelShared/platform/x11/X11Error.h"

#include <xcb/xcb.h>

namespace vantorel {

XcbConnection::XcbConnection() : m_connection(xcb_connect(nullptr, &m_screenNumber)) {}

XcbConnection::XcbConnection(const std::string& displayName)
    : m_connection(xcb_connect(displayName.c_str(), &m_screenNumber)) {}

XcbConnection::~XcbConnection() {
    // xcb_connect never gives a null pointer; even a failed one is freed here.
    xcb_disconnect(m_connection);
}

bool XcbConnection::hasError() const {
    return xcb_connection_has_error(m_connection) != 0;
}

const xcb_screen_t* screenOf(xcb_connection_t* connection, int screenNumber) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    if (setup == nullptr)
        return nullptr;
    auto screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; screens.rem > 0; ++i, xcb_screen_next(&screens)) {
        if (i == screenNumber)
            return screens.data;
    }
    return nullptr;
}

void throwIfFailed(const XcbError& error, const void* reply, const std::string& what) {
    if (error)
        throw X11Error("X server error " + std::to_string(error->error_code) + " on " + what);
    if (reply == nullptr)
        throw X11Error("connection to the X server lost during " + what);
}

} // namespace vantorel
