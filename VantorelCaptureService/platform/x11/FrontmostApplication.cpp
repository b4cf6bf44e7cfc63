#include "VantorelCaptureService/platform/x11/FrontmostApplication.h"

#include "VantorelShared/platform/x11/X11Error.h"
#include "VantorelShared/platform/x11/XcbConnection.h"

#include <array>
#include <cstring>
#include <string_view>

namespace vantorel {

namespace {

// Long enough for any application id; longer values are cut, not misread.
constexpr std::uint32_t propertyLengthInLongs = 1024;

// Asks for every atom at once. Atoms that nobody has made give XCB_ATOM_NONE:
// no window can carry a property by that name.
template <std::size_t N>
std::array<xcb_atom_t, N> existingAtoms(xcb_connection_t* connection,
                                        const std::array<std::string_view, N>& names) {
    std::array<xcb_intern_atom_cookie_t, N> cookies{};
    for (std::size_t i = 0; i < N; ++i)
        cookies[i] =
            xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(names[i].size()), names[i].data());
    std::array<xcb_atom_t, N> atoms{};
    for (std::size_t i = 0; i < N; ++i)
        atoms[i] = requireReply(xcb_intern_atom_reply, connection, cookies[i], "InternAtom")->atom;
    return atoms;
}

std::optional<xcb_window_t> activeWindow(xcb_connection_t* connection, xcb_window_t root,
                                         xcb_atom_t property) {
    if (property == XCB_ATOM_NONE)
        return std::nullopt;
    const auto reply =
        requireReply(xcb_get_property_reply, connection,
                     xcb_get_property(connection, 0, root, property, XCB_ATOM_WINDOW, 0, 1), "GetProperty");
    if (reply->type != XCB_ATOM_WINDOW || reply->format != 32 ||
        xcb_get_property_value_length(reply.get()) < 4)
        return std::nullopt;
    xcb_window_t window = XCB_WINDOW_NONE;
    std::memcpy(&window, xcb_get_property_value(reply.get()), sizeof window);
    if (window == XCB_WINDOW_NONE)
        return std::nullopt;
    return window;
}

// The property's text as a list of NUL-separated strings; empty when unset or
// not made of bytes.
std::string_view textOf(const xcb_get_property_reply_t& reply) {
    if (reply.format != 8)
        return {};
    return {static_cast<const char*>(xcb_get_property_value(&reply)),
            static_cast<std::size_t>(xcb_get_property_value_length(&reply))};
}

std::string_view firstString(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

std::optional<std::string> applicationID(xcb_connection_t* connection, int screenNumber) {
    const xcb_screen_t* screen = screenOf(connection, screenNumber);
    if (screen == nullptr)
        return std::nullopt;
    const auto atoms = existingAtoms<3>(
        connection, {"_NET_ACTIVE_WINDOW", "_GTK_APPLICATION_ID", "_KDE_NET_WM_DESKTOP_FILE"});
    const auto window = activeWindow(connection, screen->root, atoms[0]);
    if (!window)
        return std::nullopt;

    // In order of preference; WM_CLASS holds the instance name, then the
    // class name.
    const std::array<xcb_atom_t, 3> properties{atoms[1], atoms[2], XCB_ATOM_WM_CLASS};
    std::array<std::optional<xcb_get_property_cookie_t>, 3> cookies;
    for (std::size_t i = 0; i < properties.size(); ++i) {
        if (properties[i] != XCB_ATOM_NONE)
            cookies[i] = xcb_get_property(connection, 0, *window, properties[i], XCB_GET_PROPERTY_TYPE_ANY, 0,
                                          propertyLengthInLongs);
    }
    // Every answer is collected before one is used, so that a window gone
    // meanwhile (BadWindow) gives no value rather than a half answer.
    std::array<std::string, 3> values;
    for (std::size_t i = 0; i < properties.size(); ++i) {
        if (!cookies[i])
            continue;
        const auto reply = requireReply(xcb_get_property_reply, connection, *cookies[i], "GetProperty");
        values[i] = textOf(*reply);
    }

    for (const std::string_view text : {std::string_view(values[0]), std::string_view(values[1])}) {
        if (const auto id = firstString(text); !id.empty())
            return std::string(id);
    }
    const std::string_view wmClass = values[2];
    const std::size_t separator = wmClass.find('\0');
    if (separator == std::string_view::npos)
        return std::nullopt;
    if (const auto className = firstString(wmClass.substr(separator + 1)); !className.empty())
        return std::string(className);
    return std::nullopt;
}

} // namespace

std::optional<std::string> frontmostBundleIdentifier() {
    const XcbConnection connection;
    if (connection.hasError())
        return std::nullopt;
    try {
        return applicationID(connection.get(), connection.screenNumber());
    } catch (const X11Error&) {
        return std::nullopt;
    }
}

} // namespace vantorel
