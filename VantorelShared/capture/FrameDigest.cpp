#include "VantorelShared/capture/FrameDigest.h"

#define XXH_STATIC_LINKING_ONLY
#include <new>
#include <xxhash.h>
// The library's plain entry points run the portable code: a full-HD frame
// takes them several times longer than the widest vector code the processor
// has, which these pick at run time. The hashes are the same.
#if defined(__x86_64__) && __has_include(<xxh_x86dispatch.h>)
#include <xxh_x86dispatch.h>
#endif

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
        hash = hashOf(image.pixels.data(), image.pixels.size());
    }
    return FrameDigest{image.width, image.height, image.bytesPerRow, hash.low, hash.high};
}

CapturedImage::PixelsHash FrameDigest::hashOf(const std::uint8_t* bytes, std::size_t size) {
    const XXH128_hash_t hash = XXH3_128bits(bytes, size);
    return {hash.low64, hash.high64};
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
