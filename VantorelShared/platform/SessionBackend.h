#pragma once

// The desktop session's platform backend: which display server this process
// runs under decides how displays are listed and how the screen may be read.
// Both programs choose it the same way, once, through sessionBackend(), so
// that the app's display picker and banner agree with what the capture
// service captures. The backends built in are chosen at configure time.

#include "VantorelShared/capture/DisplayList.h"
#include "VantorelShared/capture/ScreenAccess.h"

#include <memory>
#include <span>
#include <string_view>

namespace vantorel {

class SessionBackend {
public:
    virtual ~SessionBackend() = default;

    // "wayland", "x11": also how each program finds its own parts for it.
    virtual std::string_view name() const = 0;
    // Whether the current session runs on this backend's display server.
    virtual bool servesThisSession() const = 0;
    virtual std::unique_ptr<DisplayListing> makeDisplayListing() const = 0;
    virtual std::unique_ptr<ScreenAccess> makeScreenAccess() const = 0;
};

// The backends built in, in the order they are asked: a session that offers
// several display servers (Xwayland beside Wayland) is served by the first.
std::span<const SessionBackend* const> builtInSessionBackends();

// The first built-in backend that serves this session, else the last one
// built in, whose permission check then says no: a program started outside
// any desktop session idles instead of failing.
const SessionBackend& sessionBackend();

} // namespace vantorel
