#pragma once

#include "VantorelShared/capture/CapturedImage.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace vantorel {

// The only failure of an image encoder. Carries no message of its own.
class ImageEncodingError : public std::runtime_error {
public:
    enum class Code { encodeFailed };

    explicit ImageEncodingError(Code code = Code::encodeFailed)
        : std::runtime_error("ImageEncodingError.encodeFailed"), m_code(code) {}

    Code code() const noexcept { return m_code; }

    friend bool operator==(const ImageEncodingError&, const ImageEncodingError&) { return true; }

private:
    Code m_code;
};

// Writes a CapturedImage as JPEG file contents. quality: 1.0 is the best
// quality and the least compression.
class ImageEncoding {
public:
    virtual ~ImageEncoding() = default;

    virtual std::vector<std::uint8_t> encodeJPEG(const CapturedImage& image, double quality) = 0;
};

} // namespace vantorel
