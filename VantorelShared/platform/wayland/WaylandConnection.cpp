#include "VantorelShared/platform/wayland/WaylandConnection.h"

#include "VantorelShared/platform/wayland/WaylandError.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <poll.h>
#include <string>
#include <wayland-client.h>

namespace vantorel {

namespace {

void markDone(void* data, wl_callback*, std::uint32_t) {
    *static_cast<bool*>(data) = true;
}

constexpr wl_callback_listener doneListener{markDone};

struct CallbackDeleter {
    void operator()(wl_callback* callback) const { wl_callback_destroy(callback); }
};

[[noreturn]] void lost(wl_display* display) {
    const int error = wl_display_get_error(display);
    throw WaylandError("connection to the Wayland compositor lost" +
                       (error != 0 ? " (error " + std::to_string(error) + ")" : std::string()));
}

} // namespace

WaylandConnection::WaylandConnection() {
    // Without a name libwayland falls back to "wayland-0", which may be some
    // other session's compositor.
    if (waylandDisplayNamed())
        m_display = wl_display_connect(nullptr);
}

WaylandConnection::~WaylandConnection() {
    if (m_display != nullptr)
        wl_display_disconnect(m_display);
}

void WaylandConnection::roundtrip(std::chrono::milliseconds timeout) const {
    if (m_display == nullptr)
        throw WaylandError("no connection to a Wayland compositor");
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool done = false;
    const std::unique_ptr<wl_callback, CallbackDeleter> callback(wl_display_sync(m_display));
    if (!callback)
        lost(m_display);
    wl_callback_add_listener(callback.get(), &doneListener, &done);

    for (;;) {
        if (wl_display_dispatch_pending(m_display) < 0)
            lost(m_display);
        if (done)
            return;
        if (wl_display_prepare_read(m_display) != 0)
            continue;
        const int flushed = wl_display_flush(m_display);
        if (flushed < 0 && errno != EAGAIN) {
            wl_display_cancel_read(m_display);
            lost(m_display);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd descriptor{wl_display_get_fd(m_display),
                          static_cast<short>(POLLIN | (flushed < 0 ? POLLOUT : 0)), 0};
        const int ready = left.count() > 0 ? ::poll(&descriptor, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR) {
            wl_display_cancel_read(m_display);
            continue;
        }
        if (ready <= 0) {
            wl_display_cancel_read(m_display);
            if (ready == 0)
                throw WaylandError("the Wayland compositor did not answer in time");
            lost(m_display);
        }
        if ((descriptor.revents & POLLIN) == 0) {
            wl_display_cancel_read(m_display);
            if ((descriptor.revents & (POLLERR | POLLHUP)) != 0)
                lost(m_display);
            continue;
        }
        if (wl_display_read_events(m_display) < 0)
            lost(m_display);
    }
}

bool waylandDisplayNamed() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    return name != nullptr && *name != '\0';
}

} // namespace vantorel
