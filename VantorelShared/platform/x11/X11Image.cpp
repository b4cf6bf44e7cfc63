#include "VantorelShared/platform/x11/X11Image.h"

#include "VantorelShared/capture/FrameDigest.h"
#include "VantorelShared/capture/PixelBufferBounds.h"

#include <bit>
#include <cstring>

namespace vantorel {

namespace {

int maskShift(std::uint32_t mask) {
    return mask == 0 ? 0 : std::countr_zero(mask);
}

std::uint8_t channel(std::uint32_t value, std::uint32_t mask) {
    if (mask == 0)
        return 0;
    const std::uint32_t raw = (value & mask) >> maskShift(mask);
    const int bits = std::popcount(mask >> maskShift(mask));
    if (bits >= 8)
        return static_cast<std::uint8_t>(raw >> (bits - 8));
    // Scale narrow channels up so that full intensity stays 255.
    return static_cast<std::uint8_t>(raw * 255 / ((1u << bits) - 1));
}

bool isStandardBGRX(const X11ImageDescription& s) {
    return s.bitsPerPixel == 32 && s.byteOrder == X11ImageDescription::ByteOrder::lsbFirst &&
           s.redMask == 0x00ff0000 && s.greenMask == 0x0000ff00 && s.blueMask == 0x000000ff;
}

} // namespace

std::optional<CapturedImage> capturedImageFromX11(const X11ImageDescription& s) {
    CapturedImage image;
    if (!capturedImageFromX11(s, image))
        return std::nullopt;
    return image;
}

bool capturedImageFromX11(const X11ImageDescription& s, CapturedImage& image) {
    const auto size = pixelBufferSize(s.width, s.height);
    if (!size || s.data == nullptr || (s.bitsPerPixel != 24 && s.bitsPerPixel != 32))
        return false;
    const std::int64_t sourcePixelBytes = s.bitsPerPixel / 8;
    if (s.bytesPerLine < s.width * sourcePixelBytes ||
        !rowsFit(s.bytesPerLine, s.height, s.width * sourcePixelBytes, s.size))
        return false;

    const bool lsb = s.byteOrder == X11ImageDescription::ByteOrder::lsbFirst;
    const bool fast = isStandardBGRX(s);
    const std::int64_t bytesPerRow = s.width * capturedBytesPerPixel;
    const auto sourceRowBytes = static_cast<std::size_t>(s.width * sourcePixelBytes);
    const auto rowCount = static_cast<std::size_t>(s.height);
    // The rows at the top that `image` already holds, hashed with it. An
    // idle screen, the most common frame, costs one reading of the server's
    // bytes: each row's hash against the one its row was made from, without
    // reading the rows written then. It is neither copied nor hashed whole
    // again.
    std::int64_t firstChanged = 0;
    if (fast && image.pixelsHash && image.width == s.width && image.height == s.height &&
        image.bytesPerRow == bytesPerRow && image.pixels.size() == *size &&
        image.sourceRowHashes.size() == rowCount) {
        while (firstChanged < s.height &&
               FrameDigest::hashOf(s.data + firstChanged * s.bytesPerLine, sourceRowBytes) ==
                   image.sourceRowHashes[static_cast<std::size_t>(firstChanged)])
            ++firstChanged;
        if (firstChanged == s.height)
            return true;
    }

    image.width = s.width;
    image.height = s.height;
    image.bytesPerRow = bytesPerRow;
    // Same size as last time: nothing is allocated or cleared.
    image.pixels.resize(*size);
    image.pixelsHash.reset();
    // Only the standard layout is told unchanged by its rows' hashes.
    image.sourceRowHashes.resize(fast ? rowCount : 0);
    FrameHasher hasher;
    hasher.add(image.pixels.data(), static_cast<std::size_t>(firstChanged * bytesPerRow));

    for (std::int64_t y = firstChanged; y < s.height; ++y) {
        const std::uint8_t* in = s.data + y * s.bytesPerLine;
        std::uint8_t* out = image.pixels.data() + y * image.bytesPerRow;
        if (fast) {
            // Already B, G, R, X in memory: copy and force the filler byte.
            for (std::int64_t x = 0; x < s.width; ++x) {
                std::uint32_t v;
                std::memcpy(&v, in + x * 4, 4);
                v |= 0xff000000u;
                std::memcpy(out + x * 4, &v, 4);
            }
            image.sourceRowHashes[static_cast<std::size_t>(y)] = FrameDigest::hashOf(in, sourceRowBytes);
        } else {
            for (std::int64_t x = 0; x < s.width; ++x) {
                const std::uint8_t* p = in + x * sourcePixelBytes;
                std::uint32_t v = 0;
                for (std::int64_t b = 0; b < sourcePixelBytes; ++b) {
                    const int shift = static_cast<int>(lsb ? b : sourcePixelBytes - 1 - b) * 8;
                    v |= static_cast<std::uint32_t>(p[b]) << shift;
                }
                out[x * 4 + 0] = channel(v, s.blueMask);
                out[x * 4 + 1] = channel(v, s.greenMask);
                out[x * 4 + 2] = channel(v, s.redMask);
                out[x * 4 + 3] = 255;
            }
        }
        // The row just written is still in the cache: hashing it now costs
        // far less than reading the whole frame again afterwards.
        hasher.add(out, static_cast<std::size_t>(image.bytesPerRow));
    }
    image.pixelsHash = hasher.finish();
    return true;
}

} // namespace vantorel
