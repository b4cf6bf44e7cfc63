// Any text and query: the ranges lie inside the text, ascending, apart from
// each other, and never cut a character of well-formed text.

#include "VantorelShared/text/TextHighlighter.h"
#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace vantorel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first 0xFF byte (never part of UTF-8) separates the query from the
    // text; without one the whole input is both.
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto split = input.find('\xFF');
    const std::string_view query = input.substr(0, split);
    const std::string_view text = split == std::string_view::npos ? input : input.substr(split + 1);

    const auto ranges = TextHighlighter::highlightRanges(text, query);
    const bool wellFormed = fuzz::isValidUTF8(text);
    std::size_t previousEnd = 0;
    bool first = true;
    for (const auto& range : ranges) {
        fuzz::require(range.lowerBound < range.upperBound, "an empty or reversed range");
        fuzz::require(range.upperBound <= text.size(), "a range beyond the text");
        fuzz::require(first || range.lowerBound > previousEnd,
                      "ranges out of order, overlapping or touching");
        if (wellFormed) {
            const auto continuation = [&](std::size_t at) {
                return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
            };
            fuzz::require(!continuation(range.lowerBound) && !continuation(range.upperBound),
                          "a range cuts a character");
        }
        previousEnd = range.upperBound;
        first = false;
    }
    return 0;
}
