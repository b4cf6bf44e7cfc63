#include "VantorelCaptureService/platform/x11/X11ScreenGrabber.h"

#include "VantorelShared/platform/x11/X11Error.h"
#include "VantorelShared/platform/x11/X11Image.h"

#include <limits>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/shm.h>

namespace vantorel {

namespace {

constexpr std::uint32_t allPlanes = ~0u;

// Shared memory only makes sense with a server on this machine; attaching by
// file descriptor needs a local socket anyway, and it leaves no System V
// segment behind when the process dies.
bool serverCanShareMemory(xcb_connection_t* connection) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(xcb_get_file_descriptor(connection), reinterpret_cast<sockaddr*>(&address), &length) !=
            0 ||
        address.ss_family != AF_UNIX)
        return false;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_shm_id);
    if (extension == nullptr || extension->present == 0)
        return false;
    XcbReply<xcb_shm_query_version_reply_t> version(
        xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr));
    return version &&
           (version->major_version > 1 || (version->major_version == 1 && version->minor_version >= 2));
}

const xcb_format_t* pixmapFormat(xcb_connection_t* connection, std::uint8_t depth) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it)) {
        if (it.data->depth == depth)
            return it.data;
    }
    return nullptr;
}

const xcb_visualtype_t* visualType(const xcb_screen_t* screen, xcb_visualid_t visual) {
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem > 0; xcb_depth_next(&depths)) {
        for (auto it = xcb_depth_visuals_iterator(depths.data); it.rem > 0; xcb_visualtype_next(&it)) {
            if (it.data->visual_id == visual)
                return it.data;
        }
    }
    return nullptr;
}

std::string rectangleText(std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height) {
    return std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" +
           std::to_string(y);
}

} // namespace

X11ScreenGrabber::X11ScreenGrabber(const XcbConnection& connection)
    : m_connection(connection.get()), m_screen(screenOf(connection.get(), connection.screenNumber())) {
    if (connection.hasError() || m_screen == nullptr)
        throw X11Error("no usable connection to the X server");
    m_sharedMemoryUsable = serverCanShareMemory(m_connection);
}

X11ScreenGrabber::~X11ScreenGrabber() {
    releaseSegment();
}

std::optional<CapturedImage> X11ScreenGrabber::grab(std::int32_t x, std::int32_t y, std::int32_t width,
                                                    std::int32_t height) {
    CapturedImage image;
    if (!grab(x, y, width, height, image))
        return std::nullopt;
    return image;
}

bool X11ScreenGrabber::grab(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                            CapturedImage& into) {
    constexpr auto coordinateMin = std::numeric_limits<std::int16_t>::min();
    constexpr auto coordinateMax = std::numeric_limits<std::int16_t>::max();
    if (width <= 0 || height <= 0)
        return false;
    if (x < coordinateMin || x > coordinateMax || y < coordinateMin || y > coordinateMax ||
        width > std::numeric_limits<std::uint16_t>::max() ||
        height > std::numeric_limits<std::uint16_t>::max())
        throw X11Error("rectangle outside the X coordinate range");
    const auto x16 = static_cast<std::int16_t>(x);
    const auto y16 = static_cast<std::int16_t>(y);
    const auto w16 = static_cast<std::uint16_t>(width);
    const auto h16 = static_cast<std::uint16_t>(height);

    // Room for the widest pixels an X server hands out (32 bits), padded rows included.
    const std::size_t needed = static_cast<std::size_t>(w16) * 4 * h16;
    if (m_sharedMemoryUsable && (needed <= m_mappingSize || attachSegment(needed)))
        return grabShared(x16, y16, w16, h16, into);
    return grabPlain(x16, y16, w16, h16, into);
}

bool X11ScreenGrabber::attachSegment(std::size_t size) {
    releaseSegment();
    const int fd = memfd_create("vantorel-capture", MFD_CLOEXEC);
    if (fd < 0) {
        m_sharedMemoryUsable = false;
        return false;
    }
    void* mapping = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(size)) == 0)
        mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapping == MAP_FAILED) {
        close(fd);
        m_sharedMemoryUsable = false;
        return false;
    }
    // libxcb sends the descriptor and closes it; the mapping stays.
    const std::uint32_t segment = xcb_generate_id(m_connection);
    XcbError error(xcb_request_check(m_connection, xcb_shm_attach_fd_checked(m_connection, segment, fd, 0)));
    if (error || xcb_connection_has_error(m_connection) != 0) {
        munmap(mapping, size);
        m_sharedMemoryUsable = false;
        return false;
    }
    m_segment = segment;
    m_mapping = static_cast<std::uint8_t*>(mapping);
    m_mappingSize = size;
    return true;
}

void X11ScreenGrabber::releaseSegment() noexcept {
    if (m_mapping == nullptr)
        return;
    // No answer to wait for; a dead connection simply drops the request.
    xcb_shm_detach(m_connection, m_segment);
    xcb_flush(m_connection);
    munmap(m_mapping, m_mappingSize);
    m_mapping = nullptr;
    m_mappingSize = 0;
    m_segment = 0;
}

bool X11ScreenGrabber::grabShared(std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height,
                                  CapturedImage& into) {
    const auto reply = requireReply(xcb_shm_get_image_reply, m_connection,
                                    xcb_shm_get_image(m_connection, m_screen->root, x, y, width, height,
                                                      allPlanes, XCB_IMAGE_FORMAT_Z_PIXMAP, m_segment, 0),
                                    "ShmGetImage " + rectangleText(x, y, width, height));
    const std::size_t size = std::min<std::size_t>(reply->size, m_mappingSize);
    return convert(reply->depth, reply->visual, width, height, m_mapping, size, into);
}

bool X11ScreenGrabber::grabPlain(std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height,
                                 CapturedImage& into) {
    const auto reply = requireReply(xcb_get_image_reply, m_connection,
                                    xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_screen->root, x,
                                                  y, width, height, allPlanes),
                                    "GetImage " + rectangleText(x, y, width, height));
    return convert(reply->depth, reply->visual, width, height, xcb_get_image_data(reply.get()),
                   static_cast<std::size_t>(xcb_get_image_data_length(reply.get())), into);
}

bool X11ScreenGrabber::convert(std::uint8_t depth, std::uint32_t visual, std::uint16_t width,
                               std::uint16_t height, const std::uint8_t* data, std::size_t size,
                               CapturedImage& into) const {
    const xcb_format_t* format = pixmapFormat(m_connection, depth);
    const xcb_visualtype_t* type = visualType(m_screen, visual);
    if (format == nullptr || type == nullptr || format->scanline_pad == 0)
        return false;
    const std::int64_t rowBits = std::int64_t{width} * format->bits_per_pixel;
    const std::int64_t pad = format->scanline_pad;

    X11ImageDescription description;
    description.width = width;
    description.height = height;
    description.bitsPerPixel = format->bits_per_pixel;
    description.bytesPerLine = (rowBits + pad - 1) / pad * pad / 8;
    description.byteOrder = xcb_get_setup(m_connection)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST
                                ? X11ImageDescription::ByteOrder::lsbFirst
                                : X11ImageDescription::ByteOrder::msbFirst;
    description.redMask = type->red_mask;
    description.greenMask = type->green_mask;
    description.blueMask = type->blue_mask;
    description.data = data;
    description.size = size;
    return capturedImageFromX11(description, into);
}

} // namespace vantorel
