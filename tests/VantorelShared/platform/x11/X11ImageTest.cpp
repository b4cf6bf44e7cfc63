#include "VantorelShared/platform/x11/X11Image.h"

#include "VantorelShared/capture/FrameDigest.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using vantorel::CapturedImage;
using vantorel::X11ImageDescription;
using ByteOrder = X11ImageDescription::ByteOrder;

namespace {

struct Rgb {
    std::uint8_t r, g, b;
};

// A distinct colour for every pixel, so that swapped channels, rows or
// columns show.
Rgb colourAt(std::int64_t x, std::int64_t y) {
    return {static_cast<std::uint8_t>(200 - 30 * x - y), static_cast<std::uint8_t>(20 + 50 * y + x),
            static_cast<std::uint8_t>(90 + 40 * x + 7 * y)};
}

struct X11Format {
    std::string name;
    int bitsPerPixel;
    ByteOrder byteOrder;
    std::uint32_t redMask, greenMask, blueMask;
    int channelBits; // 8, or 10 for a deep colour visual
};

// An X image of the given format filled from colourAt. The filler byte (and
// any row padding) is 0 or garbage, never 255, so that forcing it shows.
struct X11Fixture {
    std::vector<std::uint8_t> bytes;
    X11ImageDescription description;
};

X11Fixture makeX11Image(const X11Format& f, std::int64_t width, std::int64_t height, std::int64_t padding) {
    const std::int64_t pixelBytes = f.bitsPerPixel / 8;
    const std::int64_t stride = width * pixelBytes + padding;
    X11Fixture fixture;
    // The last row carries no padding: the buffer ends with the last pixel.
    fixture.bytes.assign(static_cast<std::size_t>(stride * (height - 1) + width * pixelBytes), 0x5a);
    const int drop = 8 - f.channelBits; // negative: widen
    const auto place = [&](std::uint8_t value, std::uint32_t mask) {
        const std::uint32_t wide = drop >= 0 ? value >> drop : static_cast<std::uint32_t>(value) << -drop;
        return wide << std::countr_zero(mask);
    };
    for (std::int64_t y = 0; y < height; ++y) {
        for (std::int64_t x = 0; x < width; ++x) {
            const Rgb c = colourAt(x, y);
            const std::uint32_t v = place(c.r, f.redMask) | place(c.g, f.greenMask) | place(c.b, f.blueMask);
            std::uint8_t* p = fixture.bytes.data() + y * stride + x * pixelBytes;
            for (std::int64_t b = 0; b < pixelBytes; ++b) {
                const std::int64_t shift = (f.byteOrder == ByteOrder::lsbFirst ? b : pixelBytes - 1 - b) * 8;
                p[b] = static_cast<std::uint8_t>(v >> shift);
            }
        }
    }
    fixture.description = {width,
                           height,
                           f.bitsPerPixel,
                           stride,
                           f.byteOrder,
                           f.redMask,
                           f.greenMask,
                           f.blueMask,
                           fixture.bytes.data(),
                           fixture.bytes.size()};
    return fixture;
}

const std::vector<X11Format> formats = {
    {"32 bpp, LSB first", 32, ByteOrder::lsbFirst, 0x00ff0000, 0x0000ff00, 0x000000ff, 8},
    {"32 bpp, MSB first", 32, ByteOrder::msbFirst, 0x00ff0000, 0x0000ff00, 0x000000ff, 8},
    {"24 bpp, LSB first", 24, ByteOrder::lsbFirst, 0x00ff0000, 0x0000ff00, 0x000000ff, 8},
    {"24 bpp, MSB first", 24, ByteOrder::msbFirst, 0x00ff0000, 0x0000ff00, 0x000000ff, 8},
    {"32 bpp, RGB order", 32, ByteOrder::lsbFirst, 0x000000ff, 0x0000ff00, 0x00ff0000, 8},
    {"32 bpp, 10 bits", 32, ByteOrder::lsbFirst, 0x3ff00000, 0x000ffc00, 0x000003ff, 10},
};

std::vector<std::uint8_t> expectedPixels(std::int64_t width, std::int64_t height) {
    std::vector<std::uint8_t> pixels;
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x) {
            const Rgb c = colourAt(x, y);
            pixels.insert(pixels.end(), {c.b, c.g, c.r, 255});
        }
    return pixels;
}

} // namespace

TEST(X11ImageTest, ConvertsEveryX11FormatToBGRWithOpaqueFiller) {
    struct Size {
        std::int64_t width, height, padding;
    };
    for (const auto& format : formats) {
        for (const Size s : {Size{1, 1, 0}, Size{3, 2, 0}, Size{3, 2, 4}, Size{5, 3, 3}}) {
            SCOPED_TRACE(format.name + ", " + std::to_string(s.width) + "x" + std::to_string(s.height) +
                         " padding " + std::to_string(s.padding));
            const auto fixture = makeX11Image(format, s.width, s.height, s.padding);
            const auto image = vantorel::capturedImageFromX11(fixture.description);
            ASSERT_TRUE(image);
            EXPECT_EQ(image->width, s.width);
            EXPECT_EQ(image->height, s.height);
            EXPECT_EQ(image->bytesPerRow, s.width * 4);
            EXPECT_EQ(image->pixels, expectedPixels(s.width, s.height));
        }
    }
}

TEST(X11ImageTest, RejectsX11ImagesItCannotReadSafely) {
    const auto valid = makeX11Image(formats[0], 3, 2, 4);
    struct Case {
        std::string name;
        void (*change)(X11ImageDescription&);
    };
    const std::vector<Case> cases = {
        {"zero width", [](X11ImageDescription& d) { d.width = 0; }},
        {"zero height", [](X11ImageDescription& d) { d.height = 0; }},
        {"negative width", [](X11ImageDescription& d) { d.width = -3; }},
        {"16 bits per pixel", [](X11ImageDescription& d) { d.bitsPerPixel = 16; }},
        {"no data", [](X11ImageDescription& d) { d.data = nullptr; }},
        {"one byte short", [](X11ImageDescription& d) { d.size -= 1; }},
        {"stride below a row", [](X11ImageDescription& d) { d.bytesPerLine = 11; }},
        {"negative stride", [](X11ImageDescription& d) { d.bytesPerLine = -16; }},
        {"stride overflowing",
         [](X11ImageDescription& d) { d.bytesPerLine = std::numeric_limits<std::int64_t>::max(); }},
        {"size overflowing",
         [](X11ImageDescription& d) {
             d.width = std::int64_t{1} << 40;
             d.height = std::int64_t{1} << 40;
         }},
    };
    for (const auto& c : cases) {
        auto description = valid.description;
        c.change(description);
        EXPECT_FALSE(vantorel::capturedImageFromX11(description)) << c.name;
    }
}

// Frames written one after the other into one image, as the capturer does
// at every tick: each must come out as a fresh conversion would, with the
// hash of exactly what was written, and a frame of the same size must reuse
// the buffer without allocating.
TEST(X11ImageTest, ConvertsIntoAReusedImageWithTheHashOfWhatItWrote) {
    struct Step {
        std::string what;
        std::size_t format;
        std::int64_t width, height, padding;
        std::size_t changedByte; // of the X image; 0 leaves it as made
        bool sameBuffer;
        bool sameDigest; // as the step before
        // Pixels of the kept image changed by someone else since, who reset
        // its hash as the image asks: the same frame must be written again.
        bool changedByOthers = false;
    };
    // 5 x 3 at 32 bits: 20 bytes a row, the fourth byte of a pixel its filler.
    const std::vector<Step> steps = {
        {"first frame", 0, 5, 3, 0, 0, false, false},
        {"same frame", 0, 5, 3, 0, 0, true, true},
        {"one byte changed", 0, 5, 3, 0, 21, true, false},
        {"back as it was", 0, 5, 3, 0, 0, true, false},
        {"only a filler byte changed", 0, 5, 3, 0, 27, true, true},
        {"the last pixel changed", 0, 5, 3, 0, 57, true, false},
        {"another byte changed, padded rows", 0, 5, 3, 4, 2, true, false},
        {"smaller", 2, 3, 2, 0, 0, false, false},
        {"larger, other format", 3, 6, 4, 2, 7, false, false},
        {"same again", 3, 6, 4, 2, 7, true, true},
        {"back to the standard format", 0, 6, 4, 0, 0, true, false},
        {"same frame over pixels changed by others", 0, 6, 4, 0, 0, true, true, true},
    };
    CapturedImage image;
    std::optional<vantorel::FrameDigest> previous;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        auto fixture = makeX11Image(formats[step.format], step.width, step.height, step.padding);
        if (step.changedByte != 0)
            fixture.bytes[step.changedByte] ^= 0x41;
        if (step.changedByOthers) {
            image.pixels[5] ^= 0x41;
            image.pixelsHash.reset();
        }
        const std::uint8_t* buffer = image.pixels.data();
        ASSERT_TRUE(vantorel::capturedImageFromX11(fixture.description, image));
        const auto fresh = vantorel::capturedImageFromX11(fixture.description);
        ASSERT_TRUE(fresh);
        EXPECT_EQ(image, *fresh);
        if (step.sameBuffer) {
            EXPECT_EQ(image.pixels.data(), buffer) << "the buffer was allocated again";
        }
        ASSERT_TRUE(image.pixelsHash);
        CapturedImage unhashed = image;
        unhashed.pixelsHash.reset();
        const auto digest = vantorel::FrameDigest::of(image);
        EXPECT_EQ(digest, vantorel::FrameDigest::of(unhashed)) << "the hash is not that of the pixels";
        if (previous) {
            EXPECT_EQ(digest == *previous, step.sameDigest);
        }
        previous = digest;
    }

    // A frame that cannot be read leaves the last one whole.
    const CapturedImage before = image;
    auto broken = makeX11Image(formats[0], 3, 2, 0).description;
    broken.size -= 1;
    EXPECT_FALSE(vantorel::capturedImageFromX11(broken, image));
    EXPECT_EQ(image, before);
    EXPECT_EQ(image.pixelsHash, before.pixelsHash);
}
