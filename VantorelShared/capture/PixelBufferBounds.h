#pragma once

// Overflow-checked size arithmetic for pixel buffers, shared by the image
// type and the platform conversions that fill it.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

namespace vantorel {

// Bytes per pixel of a CapturedImage: blue, green, red, filler.
inline constexpr std::int64_t capturedBytesPerPixel = 4;

// width * height * 4, or nothing when that does not fit in memory sizes.
inline std::optional<std::size_t> pixelBufferSize(std::int64_t width, std::int64_t height) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    if (width <= 0 || height <= 0 || width > max / capturedBytesPerPixel / height)
        return std::nullopt;
    return static_cast<std::size_t>(width * capturedBytesPerPixel * height);
}

// Whether `size` bytes hold `height` rows `stride` apart, the last of which
// needs only `rowBytes`. Checked without overflow.
inline bool rowsFit(std::int64_t stride, std::int64_t height, std::int64_t rowBytes, std::size_t size) {
    const auto rows = static_cast<std::uint64_t>(height - 1);
    const auto step = static_cast<std::uint64_t>(stride);
    if (rows != 0 && step > std::numeric_limits<std::uint64_t>::max() / rows)
        return false;
    const std::uint64_t span = step * rows;
    if (span > std::numeric_limits<std::uint64_t>::max() - static_cast<std::uint64_t>(rowBytes))
        return false;
    return size >= span + static_cast<std::uint64_t>(rowBytes);
}

} // namespace vantorel
