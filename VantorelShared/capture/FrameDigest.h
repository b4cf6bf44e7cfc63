#pragma once

#include "VantorelShared/capture/CapturedImage.h"

#include <cstddef>
#include <cstdint>

namespace vantorel {

// A 128-bit fingerprint of an image's shape and pixels. Keeping it instead
// of a copy of the frame costs a few bytes instead of megabytes, and two
// different frames share a digest far less likely than a pixel is misread.
struct FrameDigest {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t bytesPerRow = 0;
    std::uint64_t low = 0;
    std::uint64_t high = 0;

    // Reads the pixels only when the image carries no hash of them.
    static FrameDigest of(const CapturedImage& image);
    // The same 128-bit hash of any bytes.
    static CapturedImage::PixelsHash hashOf(const std::uint8_t* bytes, std::size_t size);

    friend bool operator==(const FrameDigest&, const FrameDigest&) = default;
};

// Hashes pixel bytes handed over piece by piece, in order, while they are
// written and still in the cache: the result equals the hash of all the
// pieces read as one, as FrameDigest::of computes it. Allocates nothing.
class FrameHasher {
public:
    FrameHasher();
    void add(const std::uint8_t* bytes, std::size_t size);
    CapturedImage::PixelsHash finish() const;

private:
    alignas(64) std::byte m_state[640];
};

} // namespace vantorel
