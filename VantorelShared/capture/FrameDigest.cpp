#include "VantorelShared/capture/FrameDigest.h"

#include <xxhash.h>

namespace vantorel {

FrameDigest FrameDigest::of(const CapturedImage& image) {
    const XXH128_hash_t hash = XXH3_128bits(image.pixels.data(), image.pixels.size());
    return FrameDigest{image.width, image.height, image.bytesPerRow, hash.low64, hash.high64};
}

} // namespace vantorel
