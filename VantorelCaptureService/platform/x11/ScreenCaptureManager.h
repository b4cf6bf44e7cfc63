#pragma once

// The capture service's screen capturer on X11. It keeps one connection to
// the X server named by $DISPLAY, with the grabber's shared-memory segment,
// from one call to the next: opening both anew costs more than the grab
// itself. A connection that broke (a logout, a server restart) fails the
// call in progress and is opened again by the next call. The display list
// that availableDisplayIDs() reads serves the capture that follows it, so a
// tick reads the list once. A mutex lets one call at a time use the
// connection, whichever thread it comes from.

#include "VantorelShared/capture/DisplayList.h"
#include "VantorelShared/capture/ScreenCapturing.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vantorel {

class ScreenCaptureManager final : public ScreenCapturing {
public:
    ScreenCaptureManager();
    ~ScreenCaptureManager() override;
    ScreenCaptureManager(const ScreenCaptureManager&) = delete;
    ScreenCaptureManager& operator=(const ScreenCaptureManager&) = delete;

    // Throws ScreenCaptureError when the screen may not be read (checked
    // first, before the server is asked for anything else) and X11Error when
    // the display list or any image cannot be read: nothing of the call is
    // returned then. Ids that match no display are left out; a repeated id
    // is captured again.
    std::vector<CapturedDisplay> captureDisplays(const std::vector<std::uint32_t>& ids) override;
    // The same, each frame written into a buffer `displays` holds, in turn.
    void captureDisplaysInto(const std::vector<std::uint32_t>& ids,
                             std::vector<CapturedDisplay>& displays) override;
    // The first 16 displays in the server's order; empty when unknown.
    std::vector<std::uint32_t> availableDisplayIDs() override;

    // How many connections the capturer has opened so far, for tests.
    std::uint64_t connectionsOpened() const;

private:
    struct Session;
    using Clock = std::chrono::steady_clock;

    // The kept session, opened when there is none or the last one broke.
    Session& session();
    DisplayList displaysForCapture(Session& session);

    mutable std::mutex m_mutex;
    std::unique_ptr<Session> m_session;
    std::uint64_t m_connectionsOpened = 0;
    // The list availableDisplayIDs() read, and when.
    std::optional<DisplayList> m_listed;
    Clock::time_point m_listedAt;
};

} // namespace vantorel
