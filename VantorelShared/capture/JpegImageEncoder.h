#pragma once

// Writes captured images as JPEG on libjpeg-turbo, reading the B, G, R, 255
// pixels in place. Holds no state: every call makes and releases its own
// compressor, so calls may run on any thread at the same time.
//
// The quality factor maps linearly onto libjpeg's scale, round(quality * 100):
// the stored levels 1.0, 0.85, 0.7 and 0.5 become 100, 85, 70 and 50. Luma is
// never subsampled; chroma is kept whole (4:4:4) from 0.8 up, halved
// horizontally (4:2:2) from 0.6 up, and halved both ways (4:2:0) below.

#include "VantorelShared/capture/ImageEncoding.h"

namespace vantorel {

class JpegImageEncoder final : public ImageEncoding {
public:
    // Throws ImageEncodingError when the image has no checked view (a side
    // that is not positive, no pixels, rows that the pixels do not cover) or
    // when the compressor gives no data.
    std::vector<std::uint8_t> encodeJPEG(const CapturedImage& image, double quality) override;
};

} // namespace vantorel
