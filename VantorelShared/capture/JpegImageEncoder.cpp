#include "VantorelShared/capture/JpegImageEncoder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <turbojpeg.h>

namespace vantorel {

namespace {

struct CompressorDeleter {
    void operator()(void* handle) const noexcept { tjDestroy(handle); }
};
using Compressor = std::unique_ptr<void, CompressorDeleter>;

struct JpegBufferDeleter {
    void operator()(unsigned char* buffer) const noexcept { tjFree(buffer); }
};
using JpegBuffer = std::unique_ptr<unsigned char, JpegBufferDeleter>;

struct JpegSettings {
    int quality; // libjpeg's scale, 1 to 100
    int subsampling;
};

// A factor outside 0...1 is clamped (to at least 1 on libjpeg's scale); NaN
// is taken as the best quality, as an unknown stored level is.
//
// Luma keeps full resolution at every level, so the strokes of screen text
// stay sharp; subsampling only softens colour edges. Coloured text on
// coloured backgrounds, common on screens, smears visibly at 4:2:0, so that
// is kept for the most compressed level only.
JpegSettings settingsFor(double quality) {
    if (std::isnan(quality))
        quality = 1.0;
    const double clamped = std::clamp(quality, 0.0, 1.0);
    const int jpegQuality = std::max(1, static_cast<int>(std::lround(clamped * 100.0)));
    if (jpegQuality >= 80)
        return {jpegQuality, TJSAMP_444};
    if (jpegQuality >= 60)
        return {jpegQuality, TJSAMP_422};
    return {jpegQuality, TJSAMP_420};
}

bool fitsInt(std::int64_t value) {
    return value <= INT_MAX;
}

} // namespace

std::vector<std::uint8_t> JpegImageEncoder::encodeJPEG(const CapturedImage& image, double quality) {
    const auto view = image.makeView();
    // libjpeg's sizes are ints; an image beyond them cannot be encoded.
    if (!view || !fitsInt(view->width) || !fitsInt(view->height) || !fitsInt(view->bytesPerRow))
        throw ImageEncodingError();

    const Compressor compressor(tjInitCompress());
    if (!compressor)
        throw ImageEncodingError();

    const JpegSettings settings = settingsFor(quality);
    unsigned char* output = nullptr;
    unsigned long outputSize = 0;
    // The pixels are read in place, row by row at the image's own stride:
    // the view promises width * 4 readable bytes at every row start.
    const int status =
        tjCompress2(compressor.get(), view->data, static_cast<int>(view->width),
                    static_cast<int>(view->bytesPerRow), static_cast<int>(view->height), TJPF_BGRX, &output,
                    &outputSize, settings.subsampling, settings.quality, 0);
    const JpegBuffer owned(output);
    if (status != 0 || !owned || outputSize == 0)
        throw ImageEncodingError();
    return std::vector<std::uint8_t>(owned.get(), owned.get() + outputSize);
}

} // namespace vantorel
