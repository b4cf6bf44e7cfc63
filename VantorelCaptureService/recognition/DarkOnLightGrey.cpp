#include "VantorelCaptureService/recognition/DarkOnLightGrey.h"

#include <algorithm>
#include <cstddef>

namespace vantorel {
namespace {

// Half the side of the square around a pixel whose brightness decides the
// pixel's polarity: larger than the strokes of big bold headings, whose
// insides must not flip. Dark bars narrower than this stay as they are; the
// engine then reads their lines turned over by itself when it can.
constexpr int radius = 30;
constexpr int side = 2 * radius + 1;
static_assert(side * 255 <= 0xFFFF, "row sums must fit 16 bits");
// Below this spread between the darkest and the lightest pixel of the
// square there are no two backgrounds to tell apart.
constexpr int twoBackgroundsContrast = 64;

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

// The sum of the brightness of the square around each pixel, clipped at the
// image's edges, and the number of pixels it holds: a column of row sums
// slides down the image and hands each row of sums to `use(y, sums, counts)`.
template <typename Use>
void squareSums(const std::vector<std::uint8_t>& grey, int width, int height, Use use) {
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
    const auto clippedSpan = [](int centre, int size) {
        return static_cast<std::uint32_t>(std::min(size - 1, centre + radius) - std::max(0, centre - radius) +
                                          1);
    };
    std::vector<std::uint32_t> columnSpans(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x)
        columnSpans[x] = clippedSpan(x, width);
    std::vector<std::uint32_t> columns(static_cast<std::size_t>(width), 0);
    std::vector<std::uint32_t> counts(static_cast<std::size_t>(width));
    for (int y = 0; y < height + radius; ++y) {
        if (y < height) {
            const std::uint16_t* add = sums.data() + static_cast<std::size_t>(y) * width;
            for (int x = 0; x < width; ++x)
                columns[x] += add[x];
        }
        if (y >= side) {
            const std::uint16_t* remove = sums.data() + static_cast<std::size_t>(y - side) * width;
            for (int x = 0; x < width; ++x)
                columns[x] -= remove[x];
        }
        const int centre = y - radius;
        if (centre < 0)
            continue;
        const std::uint32_t rows = clippedSpan(centre, height);
        for (int x = 0; x < width; ++x)
            counts[x] = rows * columnSpans[x];
        use(centre, columns.data(), counts.data());
    }
}

// The darkest (or lightest) value within `radius` of each element of a line
// of `count` values `stride` apart, in linear time (van Herk, Gil and
// Werman): prefix and suffix extremes of blocks of `side` values.
template <typename Pick>
void lineExtremes(std::uint8_t* line, std::size_t stride, int count, std::uint8_t neutral, Pick pick,
                  std::vector<std::uint8_t>& scratch) {
    const int padded = (count + 2 * radius + side - 1) / side * side;
    scratch.assign(static_cast<std::size_t>(padded) * 3, neutral);
    std::uint8_t* values = scratch.data();
    std::uint8_t* prefix = values + padded;
    std::uint8_t* suffix = prefix + padded;
    for (int i = 0; i < count; ++i)
        values[radius + i] = line[i * stride];
    for (int start = 0; start < padded; start += side) {
        prefix[start] = values[start];
        for (int i = start + 1; i < start + side; ++i)
            prefix[i] = pick(prefix[i - 1], values[i]);
        suffix[start + side - 1] = values[start + side - 1];
        for (int i = start + side - 2; i >= start; --i)
            suffix[i] = pick(suffix[i + 1], values[i]);
    }
    for (int i = 0; i < count; ++i)
        line[i * stride] = pick(suffix[i], prefix[i + side - 1]);
}

// The same down every column at once, row by row: whole rows of a block of
// `side` rows are combined, which keeps the memory reads in order.
template <typename Pick>
void columnExtremes(std::uint8_t* image, int width, int height, std::uint8_t neutral, Pick pick,
                    std::vector<std::uint8_t>& scratch) {
    const int padded = (height + 2 * radius + side - 1) / side * side;
    const auto rowBytes = static_cast<std::size_t>(width);
    scratch.assign(rowBytes * (static_cast<std::size_t>(padded) * 2 + 1), neutral);
    std::uint8_t* prefix = scratch.data();
    std::uint8_t* suffix = prefix + rowBytes * padded;
    const std::uint8_t* neutralRow = suffix + rowBytes * padded;
    const auto value = [&](int i) {
        const int y = i - radius;
        return y >= 0 && y < height ? image + rowBytes * y : neutralRow;
    };
    const auto combine = [&](std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b) {
        for (std::size_t x = 0; x < rowBytes; ++x)
            out[x] = pick(a[x], b[x]);
    };
    for (int start = 0; start < padded; start += side) {
        std::copy_n(value(start), rowBytes, prefix + rowBytes * start);
        for (int i = start + 1; i < start + side; ++i)
            combine(prefix + rowBytes * i, prefix + rowBytes * (i - 1), value(i));
        const int last = start + side - 1;
        std::copy_n(value(last), rowBytes, suffix + rowBytes * last);
        for (int i = last - 1; i >= start; --i)
            combine(suffix + rowBytes * i, suffix + rowBytes * (i + 1), value(i));
    }
    for (int i = 0; i < height; ++i)
        combine(image + rowBytes * i, suffix + rowBytes * i, prefix + rowBytes * (i + side - 1));
}

template <typename Pick>
std::vector<std::uint8_t> squareExtremes(const std::vector<std::uint8_t>& grey, int width, int height,
                                         std::uint8_t neutral, Pick pick) {
    std::vector<std::uint8_t> result = grey;
    std::vector<std::uint8_t> scratch;
    for (int y = 0; y < height; ++y)
        lineExtremes(result.data() + static_cast<std::size_t>(y) * width, 1, width, neutral, pick, scratch);
    columnExtremes(result.data(), width, height, neutral, pick, scratch);
    return result;
}

} // namespace

// A pixel is turned over when its surroundings are mostly dark. Where the
// square holds two backgrounds (a dark panel beside a light one) "dark" is
// measured against the midpoint of the two, so that the turn falls on the
// panel's border: measured against mid-grey it would leave a strip of the
// darker background standing, which the engine reads as a bracket.
std::vector<std::uint8_t> darkOnLightGrey(const CapturedImage::View& view) {
    const int width = static_cast<int>(view.width);
    const int height = static_cast<int>(view.height);
    std::vector<std::uint8_t> grey = toGrey(view);
    const std::vector<std::uint8_t> lows = squareExtremes(
        grey, width, height, 255, [](std::uint8_t a, std::uint8_t b) { return std::min(a, b); });
    const std::vector<std::uint8_t> highs =
        squareExtremes(grey, width, height, 0, [](std::uint8_t a, std::uint8_t b) { return std::max(a, b); });
    // The mean is the square's sum over its count, rounded down: "twice the
    // mean below low + high" is "sum below count times half of low + high,
    // rounded up", and "mean below 128" is "sum below count times 128", with
    // no division per pixel.
    squareSums(grey, width, height, [&](int y, const std::uint32_t* sums, const std::uint32_t* counts) {
        const std::size_t offset = static_cast<std::size_t>(y) * width;
        std::uint8_t* row = grey.data() + offset;
        const std::uint8_t* rowLows = lows.data() + offset;
        const std::uint8_t* rowHighs = highs.data() + offset;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t low = rowLows[x];
            const std::uint32_t high = rowHighs[x];
            const std::uint32_t darkBelow =
                high - low >= static_cast<std::uint32_t>(twoBackgroundsContrast) ? (low + high + 1) / 2 : 128;
            if (sums[x] < counts[x] * darkBelow)
                row[x] = static_cast<std::uint8_t>(255 - row[x]);
        }
    });
    return grey;
}

void darkOnLightGreyRows(const CapturedImage::View& view, int top, int bottom,
                         std::vector<std::uint8_t>& grey) {
    const int height = static_cast<int>(view.height);
    top = std::max(top, 0);
    bottom = std::min(bottom, height);
    if (top >= bottom)
        return;
    // A pixel depends on the square of `radius` around it: a band of that
    // many rows more on each side, or up to the frame's edge, gives its rows
    // the squares, clipped at the same edges, that the whole frame gives them.
    const int bandTop = std::max(0, top - radius);
    const int bandBottom = std::min(height, bottom + radius);
    CapturedImage::View band = view;
    band.data = view.data + static_cast<std::size_t>(bandTop) * static_cast<std::size_t>(view.bytesPerRow);
    band.height = bandBottom - bandTop;
    const std::vector<std::uint8_t> rows = darkOnLightGrey(band);
    const auto width = static_cast<std::size_t>(view.width);
    std::copy_n(rows.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(top - bandTop) * width),
                static_cast<std::size_t>(bottom - top) * width,
                grey.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(top) * width));
}

} // namespace vantorel
