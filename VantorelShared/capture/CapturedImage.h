#pragma once

// A captured bitmap: 8-bit blue, green, red and a filler byte that is always
// 255, rows from top to bottom, no padding between rows. Values are copied
// between the capturer, the recogniser and the encoder, never shared.
//
// A capturer that hashes the pixels while it writes them keeps the hash in
// `pixelsHash`, so that nobody reads megabytes again to fingerprint the frame
// (see FrameDigest). Whoever changes the pixels of such an image afterwards
// resets it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vantorel {

struct CapturedImage {
    // A checked window on the pixels of an image: every byte it promises is
    // inside the image's buffer.
    struct View {
        std::int64_t width = 0;
        std::int64_t height = 0;
        std::int64_t bytesPerRow = 0;
        const std::uint8_t* data = nullptr;
    };

    // The 128-bit XXH3 hash of the pixel bytes.
    struct PixelsHash {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        friend bool operator==(const PixelsHash&, const PixelsHash&) = default;
    };

    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t bytesPerRow = 0;
    std::vector<std::uint8_t> pixels;
    std::optional<PixelsHash> pixelsHash;
    // Per row, the hash of the bytes a capturer made the row from, where it
    // can tell an unchanged row by them without reading the row it wrote;
    // empty otherwise. It speaks for the pixels only while `pixelsHash` is
    // set, and is reset with it.
    std::vector<PixelsHash> sourceRowHashes;

    CapturedImage() = default;
    // Memberwise: stores the values unchanged, without any check.
    CapturedImage(std::int64_t width, std::int64_t height, std::int64_t bytesPerRow,
                  std::vector<std::uint8_t> pixels);

    // What the recogniser and the encoder read. No value when a side is not
    // positive, the pixels are empty, bytesPerRow is smaller than width * 4,
    // or the pixels are too few for the rows the image claims.
    std::optional<View> makeView() const;

    // The hashes follow from the pixels and play no part.
    friend bool operator==(const CapturedImage& a, const CapturedImage& b) {
        return a.width == b.width && a.height == b.height && a.bytesPerRow == b.bytesPerRow &&
               a.pixels == b.pixels;
    }
};

} // namespace vantorel
