#pragma once

// Finds where the words of a search query occur in a text, ignoring letter
// case in every script that has it, for the capture list to mark them.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

// A half-open range of UTF-8 byte offsets into the text that was searched.
struct TextRange {
    std::size_t lowerBound = 0;
    std::size_t upperBound = 0;

    friend bool operator==(const TextRange&, const TextRange&) = default;
};

// The terms of a query, case-folded once, for marking many texts with the
// same query.
class HighlightQuery {
public:
    HighlightQuery() = default;
    explicit HighlightQuery(std::string_view query);
    // True when the query holds no term: nothing is ever marked.
    bool isEmpty() const { return m_foldedTerms.empty(); }

private:
    friend class TextHighlighter;
    std::vector<std::string> m_foldedTerms;
};

class TextHighlighter {
public:
    TextHighlighter() = delete;

    // The places of `text` where a term of `query` occurs, ascending, none
    // overlapping or touching another; empty when the query holds no term.
    // Terms are split at tabs and Unicode space separators. Letter case is
    // ignored by full case folding (so "ß" matches "SS" and "ς" matches "Σ");
    // diacritics and widths are not, and precomposed letters match their
    // decomposed forms. A match never starts or ends inside a character, and
    // never ends before a combining mark that belongs to its last letter.
    static std::vector<TextRange> highlightRanges(std::string_view text, std::string_view query);
    // The same with the query's terms folded beforehand.
    static std::vector<TextRange> highlightRanges(std::string_view text, const HighlightQuery& query);

private:
    // Joins ranges of a list sorted by lower bound that overlap or touch.
    static std::vector<TextRange> merge(const std::vector<TextRange>& sorted, std::string_view text);
};

} // namespace vantorel
