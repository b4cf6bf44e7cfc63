#include "VantorelShared/capture/OCRTextNormalizer.h"

#include <cstdint>
#include <unicode/utf8.h>

namespace vantorel {

namespace {

bool isCJK(UChar32 c) {
    return (c >= 0x3000 && c <= 0x303F) || // CJK symbols and punctuation
           (c >= 0x3040 && c <= 0x30FF) || // Hiragana, Katakana
           (c >= 0x3400 && c <= 0x4DBF) || // CJK unified ideographs extension A
           (c >= 0x4E00 && c <= 0x9FFF) || // CJK unified ideographs
           (c >= 0xF900 && c <= 0xFAFF) || // CJK compatibility ideographs
           (c >= 0xFF00 && c <= 0xFFEF);   // halfwidth and fullwidth forms
}

// The scalar at byte `at`, or -1 for an invalid sequence or the end.
UChar32 scalarAt(std::string_view text, std::size_t at) {
    if (at >= text.size())
        return -1;
    UChar32 c;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), at, text.size(), c);
    return c;
}

} // namespace

std::string OCRTextNormalizer::normalize(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    bool lastWrittenIsCJK = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t at = i;
        UChar32 c;
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, text.size(), c);
        if (c == U' ' && lastWrittenIsCJK && isCJK(scalarAt(text, i)))
            continue;
        result.append(text.substr(at, i - at));
        lastWrittenIsCJK = c >= 0 && isCJK(c);
    }
    return result;
}

} // namespace vantorel
