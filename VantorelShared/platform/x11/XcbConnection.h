#pragma once

// A connection to an X server for one piece of work on one thread, and the
// ownership helpers for what libxcb hands back. For the X11 platform code
// only: it brings in xcb.h, so no public header includes it.

#include "VantorelShared/system/SigpipeBlock.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <xcb/xcb.h>

namespace vantorel {

// Replies and errors from libxcb are malloc'ed and released with free().
struct XcbFree {
    void operator()(void* pointer) const noexcept { std::free(pointer); }
};
template <class T> using XcbReply = std::unique_ptr<T, XcbFree>;
using XcbError = XcbReply<xcb_generic_error_t>;

class XcbConnection {
public:
    // Connects to the display named by $DISPLAY; check hasError() before use.
    XcbConnection();
    // Connects to the given display name (":1", "host:0.1").
    explicit XcbConnection(const std::string& displayName);
    ~XcbConnection();
    XcbConnection(const XcbConnection&) = delete;
    XcbConnection& operator=(const XcbConnection&) = delete;

    xcb_connection_t* get() const { return m_connection; }
    int screenNumber() const { return m_screenNumber; }
    // True when the connection could not be made or has broken since.
    bool hasError() const;

private:
    // Declared first so that it outlives the connection's last write.
    SigpipeBlock m_sigpipeBlock;
    xcb_connection_t* m_connection = nullptr;
    int m_screenNumber = 0;
};

// The screen with this number, or null when the server has none such.
const xcb_screen_t* screenOf(xcb_connection_t* connection, int screenNumber);

// Throws X11Error for an error reply, or for a missing reply on a broken
// connection; `what` names the request in the description.
void throwIfFailed(const XcbError& error, const void* reply, const std::string& what);

// Waits for the reply to `cookie`, e.g. requireReply(xcb_get_atom_name_reply,
// connection, cookie, "GetAtomName"). Throws as throwIfFailed does.
template <class Reply, class Cookie>
XcbReply<Reply> requireReply(Reply* (*replyFunction)(xcb_connection_t*, Cookie, xcb_generic_error_t**),
                             xcb_connection_t* connection, Cookie cookie, const std::string& what) {
    xcb_generic_error_t* rawError = nullptr;
    XcbReply<Reply> reply(replyFunction(connection, cookie, &rawError));
    throwIfFailed(XcbError(rawError), reply.get(), what);
    return reply;
}

} // namespace vantorel
