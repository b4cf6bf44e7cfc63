#include "VantorelShared/capture/FrameDigest.h"

#define XXH_STATIC_LINKING_ONLY
#include <new>
#include <xxhash.h>

namespace vantorel {

namespace {

XXH3_state_t* stateIn(std::byte* storage) {
    return std::launder(reinterpret_cast<XXH3_state_t*>(storage));
}

} // namespace

FrameDigest FrameDigest::of(const CapturedImage& image) {
    CapturedImage::PixelsHash hash;
    if (image.pixelsHash) {
        hash = *image.pixelsHash;
    } else {
        const XXH128_hash_t whole = XXH3_128bits(image.pixels.data(), image.pixels.size());
        hash = {whole.low64, whole.high64};
    }
    return FrameDigest{image.width, image.height, image.bytesPerRow, hash.low, hash.high};
}

FrameHasher::FrameHasher() {
    static_assert(sizeof(XXH3_state_t) <= sizeof(m_state) && alignof(XXH3_state_t) <= alignof(FrameHasher));
    XXH3_128bits_reset(new (m_state) XXH3_state_t);
}

void FrameHasher::add(const std::uint8_t* bytes, std::size_t size) {
    XXH3_128bits_update(stateIn(m_state), bytes, size);
}

CapturedImage::PixelsHash FrameHasher::finish() const {
    const XXH128_hash_t hash =
        XXH3_128bits_digest(std::launder(reinterpret_cast<const XXH3_state_t*>(m_state)));
    return {hash.low64, hash.high64};
}

} // namespace vantorel
