#include "VantorelCaptureService/DarkOnLightGrey.h"

#include <algorithm>
#include <cstddef>

namespace vantorel {
namespace {

// Half the side of the square whose mean brightness decides a pixel's
// polarity. Centred on the pixel, it turns over exactly at the border of a
// dark panel, also for text a few pixels inside it, while it stays larger
// than the strokes of big bold headings, whose insides must not flip.
constexpr int radius = 30;
constexpr int side = 2 * radius + 1;
static_assert(side * 255 <= 0xFFFF, "row sums must fit 16 bits");

std::vector<std::uint8_t> toGrey(const CapturedImage::View& view) {
    const auto width = static_cast<std::size_t>(view.width);
    const auto height = static_cast<std::size_t>(view.height);
    std::vector<std::uint8_t> grey(width * height);
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* pixel = view.data + y * static_cast<std::size_t>(view.bytesPerRow);
        std::uint8_t* out = grey.data() + y * width;
        for (std::size_t x = 0; x < width; ++x, pixel += 4)
            out[x] = static_cast<std::uint8_t>((pixel[0] * 29 + pixel[1] * 150 + pixel[2] * 77) >> 8);
    }
    return grey;
}

// Sum of each pixel's horizontal neighbourhood, clipped at the image's edges.
std::vector<std::uint16_t> rowSums(const std::vector<std::uint8_t>& grey, int width, int height) {
    std::vector<std::uint16_t> sums(grey.size());
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = grey.data() + static_cast<std::size_t>(y) * width;
        std::uint16_t* out = sums.data() + static_cast<std::size_t>(y) * width;
        unsigned running = 0;
        for (int x = 0; x < width + radius; ++x) {
            if (x < width)
                running += row[x];
            if (x >= side)
                running -= row[x - side];
            if (x >= radius)
                out[x - radius] = static_cast<std::uint16_t>(running);
        }
    }
    return sums;
}

} // namespace

std::vector<std::uint8_t> darkOnLightGrey(const CapturedImage::View& view) {
    const int width = static_cast<int>(view.width);
    const int height = static_cast<int>(view.height);
    std::vector<std::uint8_t> grey = toGrey(view);
    const std::vector<std::uint16_t> sums = rowSums(grey, width, height);

    // Slide a column of row sums down the image; a pixel is turned over when
    // the mean of its square is below mid-grey.
    std::vector<std::uint32_t> columns(static_cast<std::size_t>(width), 0);
    std::vector<std::uint32_t> cellCounts(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x)
        cellCounts[x] =
            static_cast<std::uint32_t>(std::min(width - 1, x + radius) - std::max(0, x - radius) + 1);
    std::vector<std::uint8_t> result(grey.size());
    for (int y = 0; y < height + radius; ++y) {
        if (y < height)
            for (int x = 0; x < width; ++x)
                columns[x] += sums[static_cast<std::size_t>(y) * width + x];
        if (y >= side)
            for (int x = 0; x < width; ++x)
                columns[x] -= sums[static_cast<std::size_t>(y - side) * width + x];
        const int centre = y - radius;
        if (centre < 0)
            continue;
        const auto rows = static_cast<std::uint32_t>(std::min(height - 1, centre + radius) -
                                                     std::max(0, centre - radius) + 1);
        const std::size_t offset = static_cast<std::size_t>(centre) * width;
        for (int x = 0; x < width; ++x) {
            const std::uint8_t value = grey[offset + x];
            const bool dark = columns[x] < 128u * rows * cellCounts[x];
            result[offset + x] = dark ? static_cast<std::uint8_t>(255 - value) : value;
        }
    }
    return result;
}

} // namespace vantorel
