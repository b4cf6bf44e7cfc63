#include "VantorelShared/capture/CapturedImage.h"

#include "VantorelShared/capture/PixelBufferBounds.h"

namespace vantorel {

CapturedImage::CapturedImage(std::int64_t width_, std::int64_t height_, std::int64_t bytesPerRow_,
                             std::vector<std::uint8_t> pixels_)
    : width(width_), height(height_), bytesPerRow(bytesPerRow_), pixels(std::move(pixels_)) {}

std::optional<CapturedImage::View> CapturedImage::makeView() const {
    if (width <= 0 || height <= 0 || pixels.empty())
        return std::nullopt;
    if (!pixelBufferSize(width, height) || bytesPerRow < width * capturedBytesPerPixel)
        return std::nullopt;
    if (!rowsFit(bytesPerRow, height, width * capturedBytesPerPixel, pixels.size()))
        return std::nullopt;
    return View{width, height, bytesPerRow, pixels.data()};
}

} // namespace vantorel
