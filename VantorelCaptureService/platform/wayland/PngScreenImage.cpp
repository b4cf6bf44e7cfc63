#include "VantorelCaptureService/platform/wayland/PngScreenImage.h"

#include "VantorelShared/platform/wayland/WaylandError.h"

#include <algorithm>
#include <memory>
#include <spng.h>
#include <string>

namespace vantorel {

namespace {

// Wider and taller than any desktop of several 8K displays.
constexpr std::uint32_t largestSide = 32768;

struct SpngDeleter {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

void check(int status, const char* step) {
    if (status != 0)
        throw WaylandError(std::string("the screenshot is not a readable PNG (") + step + ": " +
                           spng_strerror(status) + ")");
}

} // namespace

PngScreenImage::PngScreenImage(std::span<const std::uint8_t> png) {
    const std::unique_ptr<spng_ctx, SpngDeleter> context(spng_ctx_new(0));
    if (!context)
        throw WaylandError("could not start a PNG decoder");
    spng_ctx* ctx = context.get();
    check(spng_set_image_limits(ctx, largestSide, largestSide), "limits");
    check(spng_set_png_buffer(ctx, png.data(), png.size()), "input");
    spng_ihdr header{};
    check(spng_get_ihdr(ctx, &header), "header");
    std::size_t size = 0;
    check(spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size), "size");
    m_rgba.resize(size);
    check(spng_decode_image(ctx, m_rgba.data(), m_rgba.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS), "decode");
    m_width = header.width;
    m_height = header.height;
}

std::optional<CapturedImage> PngScreenImage::crop(const ScreenImageRect& rect) const {
    const std::int64_t left = std::clamp<std::int64_t>(rect.x, 0, m_width);
    const std::int64_t top = std::clamp<std::int64_t>(rect.y, 0, m_height);
    const std::int64_t right = std::clamp<std::int64_t>(rect.x + rect.width, left, m_width);
    const std::int64_t bottom = std::clamp<std::int64_t>(rect.y + rect.height, top, m_height);
    const std::int64_t width = right - left;
    const std::int64_t height = bottom - top;
    if (width <= 0 || height <= 0)
        return std::nullopt;

    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height * 4));
    std::uint8_t* out = pixels.data();
    for (std::int64_t row = top; row < bottom; ++row) {
        const std::uint8_t* in = m_rgba.data() + static_cast<std::size_t>((row * m_width + left) * 4);
        for (std::int64_t column = 0; column < width; ++column, in += 4, out += 4) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = 255;
        }
    }
    return CapturedImage(width, height, width * 4, std::move(pixels));
}

} // namespace vantorel
