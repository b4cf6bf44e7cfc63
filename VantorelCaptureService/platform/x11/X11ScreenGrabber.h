#pragma once

#include "VantorelShared/capture/CapturedImage.h"
#include "VantorelShared/platform/x11/XcbConnection.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vantorel {

// Reads rectangles of the root window's pixels over one connection and turns
// them into CapturedImage values. It goes through one MIT-SHM segment, kept
// for the grabber's life and grown when a larger rectangle comes, when the
// server is on this machine and accepts it; otherwise through plain GetImage.
// Used on one thread at a time, while its connection lives.
class X11ScreenGrabber {
public:
    explicit X11ScreenGrabber(const XcbConnection& connection);
    ~X11ScreenGrabber();
    X11ScreenGrabber(const X11ScreenGrabber&) = delete;
    X11ScreenGrabber& operator=(const X11ScreenGrabber&) = delete;

    // The pixels of the rectangle at its own size; no value for an empty
    // rectangle or a pixel format that CapturedImage cannot take. Throws
    // X11Error when the server refuses or goes away.
    std::optional<CapturedImage> grab(std::int32_t x, std::int32_t y, std::int32_t width,
                                      std::int32_t height);
    // The same into `into`, reusing its pixel buffer (see
    // capturedImageFromX11); false where the one above gives no value.
    bool grab(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, CapturedImage& into);

    // Whether the last grab (or, before any, the next one) goes through
    // shared memory.
    bool usesSharedMemory() const { return m_sharedMemoryUsable; }

private:
    bool attachSegment(std::size_t size);
    void releaseSegment() noexcept;
    bool grabShared(std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height,
                    CapturedImage& into);
    bool grabPlain(std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height,
                   CapturedImage& into);
    bool convert(std::uint8_t depth, std::uint32_t visual, std::uint16_t width, std::uint16_t height,
                 const std::uint8_t* data, std::size_t size, CapturedImage& into) const;

    xcb_connection_t* m_connection;
    const xcb_screen_t* m_screen;
    bool m_sharedMemoryUsable = false;
    std::uint32_t m_segment = 0;
    std::uint8_t* m_mapping = nullptr;
    std::size_t m_mappingSize = 0;
};

} // namespace vantorel
