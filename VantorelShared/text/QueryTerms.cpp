/*
 * Splits a query by decoding its UTF-8 one scalar at a time with ICU and cutting at each
 * separator, returning views into the caller's text.
 */
#include "VantorelShared/text/QueryTerms.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace vantorel {

bool isQuerySeparator(char32_t codePoint) {
    return codePoint == U'\t' || codePoint == U'\0' ||
           u_charType(static_cast<UChar32>(codePoint)) == U_SPACE_SEPARATOR;
}

std::vector<std::string_view> splitQueryTerms(std::string_view text) {
    std::vector<std::string_view> terms;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t start = 0;
    std::int32_t i = 0;
    while (i < length) {
        // at marks the separator's first byte so a term ends before it, and start moves to i, past
        // all of its bytes: in "ab" U+3000 "c" the space spans offsets 2 to 4, giving "ab" and "c"
        // from 5.
        const std::int32_t at = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // An invalid sequence decodes to a negative c, which never separates, so its bytes stay
        // inside the term.
        if (c >= 0 && isQuerySeparator(static_cast<char32_t>(c))) {
            if (at > start)
                terms.emplace_back(
                    text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
            start = i;
        }
    }
    if (length > start)
        terms.emplace_back(text.substr(static_cast<std::size_t>(start)));
    return terms;
}

} // namespace vantorel
