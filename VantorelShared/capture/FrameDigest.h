#pragma once

#include "VantorelShared/capture/CapturedImage.h"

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

    static FrameDigest of(const CapturedImage& image);

    friend bool operator==(const FrameDigest&, const FrameDigest&) = default;
};

} // namespace vantorel
