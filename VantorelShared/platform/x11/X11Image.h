#pragma once

// The conversion of an image as the X server hands it over into the shared
// pixel layout of CapturedImage.

#include "VantorelShared/capture/CapturedImage.h"

#include <cstddef>
#include <cstdint>
#include <optional>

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

// Converts an X image of 24 or 32 bits per pixel in either byte order to
// the B, G, R, 255 layout. No value for a side that is not positive, an
// unsupported format, or a description whose bytes do not cover the image.
std::optional<CapturedImage> capturedImageFromX11(const X11ImageDescription& source);

// The same conversion into `into`, whose pixel buffer is reused: a frame of
// the size it held last time is written over in place, with no allocation
// and no clearing. The pixels are hashed as they are written, into
// `pixelsHash`, and so is each row the server sent, into `sourceRowHashes`.
// A row whose bytes from the server hash as those `into` made it from, in an
// image still hashed, is left as it is: a frame equal to the last one costs
// one reading of the server's bytes.
// False, and `into` unchanged, where the function above gives no value.
bool capturedImageFromX11(const X11ImageDescription& source, CapturedImage& into);

} // namespace vantorel
