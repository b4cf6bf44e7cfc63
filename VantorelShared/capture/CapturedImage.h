#pragma once

// A captured bitmap: 8-bit blue, green, red and a filler byte that is always
// 255, rows from top to bottom, no padding between rows. Values are copied
// between the capturer, the recogniser and the encoder, never shared.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vantorel {

// An image as the X server hands it over (xcb GetImage or MIT-SHM), described
// without pulling X headers into the library's interface.
struct X11ImageDescription {
    enum class ByteOrder { lsbFirst, msbFirst };

    std::int64_t width = 0;
    std::int64_t height = 0;
    int bitsPerPixel = 0;          // 24 or 32
    std::int64_t bytesPerLine = 0; // the server's scanline stride
    ByteOrder byteOrder = ByteOrder::lsbFirst;
    std::uint32_t redMask = 0x00ff0000;
    std::uint32_t greenMask = 0x0000ff00;
    std::uint32_t blueMask = 0x000000ff;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0; // bytes readable at `data`
};

struct CapturedImage {
    // A checked window on the pixels of an image: every byte it promises is
    // inside the image's buffer.
    struct View {
        std::int64_t width = 0;
        std::int64_t height = 0;
        std::int64_t bytesPerRow = 0;
        const std::uint8_t* data = nullptr;
    };

    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t bytesPerRow = 0;
    std::vector<std::uint8_t> pixels;

    CapturedImage() = default;
    // Memberwise: stores the values unchanged, without any check.
    CapturedImage(std::int64_t width, std::int64_t height, std::int64_t bytesPerRow,
                  std::vector<std::uint8_t> pixels);

    // Converts an X image of 24 or 32 bits per pixel in either byte order to
    // the B, G, R, 255 layout. No value for a side that is not positive, an
    // unsupported format, or a description whose bytes do not cover the image.
    static std::optional<CapturedImage> fromX11Image(const X11ImageDescription& source);

    // What the recogniser and the encoder read. No value when a side is not
    // positive, the pixels are empty, bytesPerRow is smaller than width * 4,
    // or the pixels are too few for the rows the image claims.
    std::optional<View> makeView() const;

    friend bool operator==(const CapturedImage&, const CapturedImage&) = default;
};

} // namespace vantorel
