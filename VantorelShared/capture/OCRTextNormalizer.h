#pragma once

// Tidies recognised text: a recogniser often puts single spaces between the
// characters of Chinese or Japanese text, where the script uses none.

#include <string>
#include <string_view>

namespace vantorel {

class OCRTextNormalizer {
public:
    OCRTextNormalizer() = delete;

    // The UTF-8 text without every single space U+0020 that stands between
    // two CJK characters (the one before it as already written, the one right
    // after it in the input). Other spaces and invalid bytes stay as they are.
    static std::string normalize(std::string_view text);
};

} // namespace vantorel
