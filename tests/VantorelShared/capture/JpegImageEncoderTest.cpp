/*
 * Checks JpegImageEncoder by encoding synthetic BGRX images and decoding them back with TurboJPEG.
 * The tests cover the frame size, the chroma subsampling chosen from the quality value, channel
 * order, and row stride. They also check that lower quality gives smaller files, that every
 * unencodable input throws encodeFailed, and that one encoder shared by several threads gives
 * byte-identical output. makeImage builds the inputs, decode unpacks the result into packed BGRX,
 * and largestDifference compares the two pixel by pixel.
 */
#include "VantorelShared/capture/JpegImageEncoder.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <turbojpeg.h>
#include <vector>

using vantorel::CapturedImage;
using vantorel::ImageEncodingError;
using vantorel::JpegImageEncoder;

namespace {

struct Decoded {
    int width = 0;
    int height = 0;
    // -1 is not a TurboJPEG subsampling value, so a failed decode never matches an expected
    // subsampling.
    int subsampling = -1;
    std::vector<std::uint8_t> bgrx;
};

Decoded decode(const std::vector<std::uint8_t>& jpeg) {
    // The deleter is tjDestroy, so the decompressor handle is freed on every return path.
    const std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitDecompress(), tjDestroy);
    Decoded out;
    int colourspace = 0;
    // Any failure returns a default Decoded, with width 0, height 0 and subsampling -1. The size
    // and subsampling checks then fail instead of reading garbage.
    if (tjDecompressHeader3(handle.get(), jpeg.data(), jpeg.size(), &out.width, &out.height, &out.subsampling,
                            &colourspace) != 0)
        return {};
    out.bgrx.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    // A pitch of 0 lets TurboJPEG use width * 4, so the output rows are packed with no padding.
    if (tjDecompress2(handle.get(), jpeg.data(), jpeg.size(), out.bgrx.data(), out.width, 0, out.height,
                      TJPF_BGRX, 0) != 0)
        return {};
    return out;
}

// Blue-ish gradient with a little noise, rows padded with `padding` bytes of
// pure red that must never reach the picture.
CapturedImage makeImage(std::int64_t width, std::int64_t height, std::int64_t padding = 0) {
    // The stride is the row size plus padding. For example, width 24 with padding 12 gives 108
    // bytes per row.
    const std::int64_t stride = width * 4 + padding;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(stride * height));
    std::uint32_t noise = 12345;
    for (std::int64_t y = 0; y < height; ++y) {
        std::uint8_t* row = pixels.data() + y * stride;
        for (std::int64_t x = 0; x < width; ++x) {
            // A linear congruential step. Its top four bits add 0–15 to blue, so the picture is
            // not flat.
            noise = noise * 1103515245u + 12345u;
            row[x * 4 + 0] = static_cast<std::uint8_t>(160 + (noise >> 28));
            row[x * 4 + 1] = static_cast<std::uint8_t>(40 + x % 64);
            row[x * 4 + 2] = static_cast<std::uint8_t>(30 + y % 32);
            row[x * 4 + 3] = 255;
        }
        // Byte 2 of each padding pixel is red in BGRX. The loop steps by 4, so padding is expected
        // to be a multiple of 4.
        for (std::int64_t i = 0; i < padding; i += 4) {
            row[width * 4 + i + 2] = 255; // red
            row[width * 4 + i + 3] = 255;
        }
    }
    return CapturedImage(width, height, stride, std::move(pixels));
}

// Only the three colour channels are compared. The original is read at its own stride, while the
// decoded image is packed at width * 4.
int largestDifference(const CapturedImage& image, const Decoded& decoded) {
    int largest = 0;
    for (std::int64_t y = 0; y < image.height; ++y)
        for (std::int64_t x = 0; x < image.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const int original = image.pixels[y * image.bytesPerRow + x * 4 + c];
                const int back = decoded.bgrx[(y * image.width + x) * 4 + c];
                largest = std::max(largest, std::abs(original - back));
            }
    return largest;
}

} // namespace

TEST(JpegImageEncoderTest, EveryQualityDecodesBackToTheSameSize) {
    struct Case {
        double quality;
        int subsampling; // -1: whatever the clamped value gives
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // The expected subsampling follows the quality: 0.85 and above gives 4:4:4, 0.7 gives 4:2:2,
    // and 0.5 or below gives 4:2:0. Out-of-range values land on an end. 7 and +infinity behave
    // like 1.0, while -2 and -infinity behave like 0. NaN is expected to be treated like full
    // quality.
    const std::vector<Case> cases = {
        {1.0, TJSAMP_444},      {0.85, TJSAMP_444},      {0.7, TJSAMP_422}, {0.5, TJSAMP_420},
        {0.0, TJSAMP_420},      {-2.0, TJSAMP_420},      {7.0, TJSAMP_444}, {nan, TJSAMP_444},
        {infinity, TJSAMP_444}, {-infinity, TJSAMP_420},
    };
    JpegImageEncoder encoder;
    // Odd sides: partial blocks at the right and bottom edges.
    const CapturedImage image = makeImage(37, 21);
    for (const auto& c : cases) {
        SCOPED_TRACE("quality " + std::to_string(c.quality));
        const auto jpeg = encoder.encodeJPEG(image, c.quality);
        ASSERT_GT(jpeg.size(), 2u);
        // 0xFF 0xD8 is the JPEG start-of-image marker.
        EXPECT_EQ(jpeg[0], 0xFF);
        EXPECT_EQ(jpeg[1], 0xD8);
        const Decoded decoded = decode(jpeg);
        EXPECT_EQ(decoded.width, 37);
        EXPECT_EQ(decoded.height, 21);
        EXPECT_EQ(decoded.subsampling, c.subsampling);
    }
}

TEST(JpegImageEncoderTest, ReadsBlueGreenRedAtTheImageStride) {
    JpegImageEncoder encoder;
    for (const std::int64_t padding : {0, 4, 12}) {
        SCOPED_TRACE("padding " + std::to_string(padding));
        CapturedImage image = makeImage(24, 16, padding);
        // The buffer ends with the last pixel: the last row has no padding.
        image.pixels.resize(image.pixels.size() - static_cast<std::size_t>(padding));
        const Decoded decoded = decode(encoder.encodeJPEG(image, 1.0));
        ASSERT_EQ(decoded.width, 24);
        ASSERT_EQ(decoded.height, 16);
        // Quality 1.0 with whole chroma: a swapped channel or a skewed row
        // would be off by far more than rounding.
        EXPECT_LE(largestDifference(image, decoded), 6);
    }
}

TEST(JpegImageEncoderTest, LowerQualityCompressesMore) {
    JpegImageEncoder encoder;
    const CapturedImage image = makeImage(64, 64);
    // Starting at the maximum lets the first quality pass. Each later quality must then give
    // strictly fewer bytes than the one before it.
    std::size_t previous = std::numeric_limits<std::size_t>::max();
    for (const double quality : {1.0, 0.85, 0.7, 0.5}) {
        const std::size_t size = encoder.encodeJPEG(image, quality).size();
        EXPECT_LT(size, previous) << "quality " << quality;
        previous = size;
    }
}

TEST(JpegImageEncoderTest, ThrowsWhenNoJpegCanBeMade) {
    struct Case {
        std::string name;
        CapturedImage image;
    };
    // The first five cases are the same buffers makeView refuses. The encoder is expected to throw
    // encodeFailed for them rather than encode a partial picture.
    const std::vector<Case> cases = {
        {"width 0", CapturedImage(0, 2, 8, std::vector<std::uint8_t>(16, 255))},
        {"height 0", CapturedImage(2, 0, 8, std::vector<std::uint8_t>(16, 255))},
        {"no pixels", CapturedImage(2, 2, 8, {})},
        {"too few bytes", CapturedImage(2, 2, 8, std::vector<std::uint8_t>(15, 255))},
        {"bytesPerRow below width * 4", CapturedImage(2, 2, 4, std::vector<std::uint8_t>(16, 255))},
        // Wider than a JPEG frame can be: the compressor itself gives no data.
        {"wider than JPEG allows", CapturedImage(70000, 1, 280000, std::vector<std::uint8_t>(280000, 255))},
    };
    JpegImageEncoder encoder;
    for (const auto& c : cases) {
        for (const double quality : {1.0, 0.5}) {
            // Both a 4:4:4 quality and a 4:2:0 quality are tried. Any path that returns data
            // instead of throwing is recorded as a failure.
            try {
                encoder.encodeJPEG(c.image, quality);
                ADD_FAILURE() << c.name << ": no error";
            } catch (const ImageEncodingError& error) {
                EXPECT_EQ(error.code(), ImageEncodingError::Code::encodeFailed) << c.name;
            }
        }
    }
}

TEST(JpegImageEncoderTest, ConcurrentCallsGiveTheSameDataAsOneAtATime) {
    const CapturedImage image = makeImage(48, 32);
    JpegImageEncoder encoder;
    // The single-threaded result is made first and serves as the reference for every thread.
    const auto expected = encoder.encodeJPEG(image, 0.7);
    std::vector<std::vector<std::uint8_t>> results(4);
    {
        // The jthreads join when this block ends, so every result is complete before it is
        // compared. Each thread writes only its own element of results. The encoder and the image
        // are shared across threads.
        std::vector<std::jthread> threads;
        for (auto& result : results)
            threads.emplace_back([&] {
                for (int i = 0; i < 20; ++i)
                    result = encoder.encodeJPEG(image, 0.7);
            });
    }
    for (const auto& result : results)
        EXPECT_EQ(result, expected);
}
