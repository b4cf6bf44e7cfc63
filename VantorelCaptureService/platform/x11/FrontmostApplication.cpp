#include "VantorelCaptureService/platform/x11/FrontmostApplication.h"

#include "VantorelShared/platform/x11/X11Error.h"
#include "VantorelShared/platform/x11/XcbConnection.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace vantorel {

namespace {

// Long enough for any application id; longer values are cut, not misread.
constexpr std::uint32_t propertyLengthInLongs = 1024;

constexpr std::array<std::string_view, 3> atomNames{"_NET_ACTIVE_WINDOW", "_GTK_APPLICATION_ID",
                                                    "_KDE_NET_WM_DESKTOP_FILE"};

// Fills in the atoms of `atoms` still unknown (XCB_ATOM_NONE), all asked for
// at once. Atoms that nobody has made stay XCB_ATOM_NONE: no window can carry
// a property by that name. An atom, once made, keeps its number for as long
// as the server runs.
void findAtoms(xcb_connection_t* connection, std::array<xcb_atom_t, atomNames.size()>& atoms) {
    std::array<std::optional<xcb_intern_atom_cookie_t>, atomNames.size()> cookies{};
    for (std::size_t i = 0; i < atomNames.size(); ++i)
        if (atoms[i] == XCB_ATOM_NONE)
            cookies[i] = xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(atomNames[i].size()),
                                         atomNames[i].data());
    for (std::size_t i = 0; i < atomNames.size(); ++i)
        if (cookies[i])
            atoms[i] = requireReply(xcb_intern_atom_reply, connection, *cookies[i], "InternAtom")->atom;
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

std::optional<std::string> applicationID(xcb_connection_t* connection, int screenNumber,
                                         std::array<xcb_atom_t, atomNames.size()>& atoms) {
    const xcb_screen_t* screen = screenOf(connection, screenNumber);
    if (screen == nullptr)
        return std::nullopt;
    findAtoms(connection, atoms);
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
    return FrontmostApplication().bundleIdentifier();
}

FrontmostApplication::FrontmostApplication() = default;
FrontmostApplication::~FrontmostApplication() = default;

std::optional<std::string> FrontmostApplication::bundleIdentifier() {
    const char* display = std::getenv("DISPLAY");
    const std::string displayName = display != nullptr ? display : "";
    if (!m_connection || m_connection->hasError() || displayName != m_displayName) {
        m_connection.reset();
        m_atoms = {};
        m_displayName = displayName;
        m_connection = std::make_unique<XcbConnection>();
    }
    if (m_connection->hasError())
        return std::nullopt;
    try {
        return applicationID(m_connection->get(), m_connection->screenNumber(), m_atoms);
    } catch (const X11Error&) {
        return std::nullopt;
    }
}

} // namespace vantorel
