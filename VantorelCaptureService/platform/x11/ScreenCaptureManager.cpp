#include "VantorelCaptureService/platform/x11/ScreenCaptureManager.h"

#include "VantorelCaptureService/platform/x11/X11ScreenGrabber.h"
#include "VantorelShared/capture/ScreenCaptureError.h"
#include "VantorelShared/platform/x11/X11DisplayList.h"
#include "VantorelShared/platform/x11/X11Error.h"
#include "VantorelShared/platform/x11/X11ScreenAccess.h"
#include "VantorelShared/platform/x11/XcbConnection.h"

#include <utility>

namespace vantorel {

namespace {

// A list read by availableDisplayIDs() serves the capture of the same tick,
// which follows at once; an older list may miss a monitor plugged in since.
constexpr auto listedListLifetime = std::chrono::seconds(2);

} // namespace

struct ScreenCaptureManager::Session {
    XcbConnection connection;
    X11DisplayList::ServerFacts facts;
    // Declared after the connection: it detaches its segment over it.
    std::optional<X11ScreenGrabber> grabber;
};

ScreenCaptureManager::ScreenCaptureManager() = default;
ScreenCaptureManager::~ScreenCaptureManager() = default;

ScreenCaptureManager::Session& ScreenCaptureManager::session() {
    if (!m_session || m_session->connection.hasError()) {
        m_session.reset();
        m_listed.reset();
        m_session = std::make_unique<Session>();
        ++m_connectionsOpened;
    }
    return *m_session;
}

DisplayList ScreenCaptureManager::displaysForCapture(Session& current) {
    std::optional<DisplayList> listed = std::exchange(m_listed, std::nullopt);
    if (listed && Clock::now() - m_listedAt < listedListLifetime)
        return std::move(*listed);
    return X11DisplayList::read(current.connection.get(), current.connection.screenNumber(), current.facts);
}

std::vector<CapturedDisplay> ScreenCaptureManager::captureDisplays(const std::vector<std::uint32_t>& ids) {
    std::vector<CapturedDisplay> result;
    captureDisplaysInto(ids, result);
    return result;
}

void ScreenCaptureManager::captureDisplaysInto(const std::vector<std::uint32_t>& ids,
                                               std::vector<CapturedDisplay>& displays) {
    const std::lock_guard lock(m_mutex);
    Session& current = session();
    if (!X11ScreenAccess::permitsReading(current.connection)) {
        // A server that refused may be another one at the next call.
        m_session.reset();
        displays.clear();
        throw ScreenCaptureError(ScreenCaptureError::Code::permissionDenied);
    }
    try {
        const DisplayList list = displaysForCapture(current);
        if (!current.grabber)
            current.grabber.emplace(current.connection);
        std::size_t filled = 0;
        for (const std::uint32_t id : ids) {
            const DisplayInfo* display = list.find(id);
            if (display == nullptr)
                continue;
            if (filled == displays.size())
                displays.emplace_back();
            CapturedDisplay& slot = displays[filled];
            if (current.grabber->grab(display->x, display->y, display->width, display->height, slot.image)) {
                slot.displayID = id;
                ++filled;
            }
        }
        displays.resize(filled);
    } catch (const X11Error&) {
        // The next call starts on a fresh connection.
        m_session.reset();
        displays.clear();
        throw;
    }
}

std::vector<std::uint32_t> ScreenCaptureManager::availableDisplayIDs() {
    const std::lock_guard lock(m_mutex);
    try {
        Session& current = session();
        if (current.connection.hasError())
            return {};
        m_listed =
            X11DisplayList::read(current.connection.get(), current.connection.screenNumber(), current.facts);
        m_listedAt = Clock::now();
        return m_listed->ids(DisplayList::maximumActiveCount);
    } catch (const X11Error&) {
        m_session.reset();
        m_listed.reset();
        return {};
    }
}

std::uint64_t ScreenCaptureManager::connectionsOpened() const {
    const std::lock_guard lock(m_mutex);
    return m_connectionsOpened;
}

} // namespace vantorel
