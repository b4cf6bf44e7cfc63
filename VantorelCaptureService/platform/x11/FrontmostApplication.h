#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vantorel {

class XcbConnection;

// The application id of the active window on the X display named by
// $DISPLAY (EWMH _NET_ACTIVE_WINDOW): its _GTK_APPLICATION_ID, else its
// _KDE_NET_WM_DESKTOP_FILE, else the class part of its WM_CLASS. No value
// when there is no active window, the window has gone meanwhile, it carries
// none of them, or the server cannot be reached. Keeps nothing between calls.
std::optional<std::string> frontmostBundleIdentifier();

// The same answer, asked over one connection kept from one call to the next:
// the capture loop asks at every tick, and a new connection each time costs
// more than the questions. A connection that broke, or a $DISPLAY that names
// another server now, is replaced at the next call. Used from one thread at a
// time.
class FrontmostApplication {
public:
    FrontmostApplication();
    ~FrontmostApplication();
    FrontmostApplication(const FrontmostApplication&) = delete;
    FrontmostApplication& operator=(const FrontmostApplication&) = delete;

    std::optional<std::string> bundleIdentifier();

private:
    std::unique_ptr<XcbConnection> m_connection;
    std::string m_displayName;
    // The atoms of the connection's server that exist; XCB_ATOM_NONE for
    // those nobody had made when last asked, which are asked for again.
    std::array<std::uint32_t, 3> m_atoms{};
};

} // namespace vantorel
