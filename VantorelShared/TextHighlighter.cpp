#include "VantorelShared/TextHighlighter.h"

#include "VantorelShared/QueryTerms.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace vantorel {

namespace {

// Caseless matching compares NFD(fold(NFD(x))) of both sides, computed one
// scalar at a time (without canonical reordering of stacked marks). The text
// is folded once per call, whatever the number of terms, with a map from each
// folded byte back to the original character that produced it.
class CaseFolder {
public:
    explicit CaseFolder(const icu::Normalizer2& nfd) : m_nfd(nfd) {}

    // Appends the folded form of the scalar `c`, whose original bytes are
    // `original`, to `out`.
    void append(UChar32 c, std::string_view original, std::string& out) {
        if (c >= 0 && c < 0x80) {
            out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
            return;
        }
        if (c < 0) { // an invalid sequence stays as it is
            out.append(original);
            return;
        }
        const bool decomposes = !m_nfd.isInert(c) && m_nfd.getDecomposition(c, m_buffer);
        if (!decomposes && !u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_CASEFOLDED)) {
            out.append(original);
            return;
        }
        if (!decomposes)
            m_buffer.setTo(c);
        const icu::UnicodeString decomposed = m_buffer;
        m_buffer.foldCase(U_FOLD_CASE_DEFAULT);
        if (m_buffer != decomposed) {
            UErrorCode status = U_ZERO_ERROR;
            icu::UnicodeString normalized = m_nfd.normalize(m_buffer, status);
            if (U_SUCCESS(status))
                m_buffer = normalized;
        }
        m_buffer.toUTF8String(out);
    }

private:
    const icu::Normalizer2& m_nfd;
    icu::UnicodeString m_buffer;
};

// Calls `visit(scalar, offset, bytes)` for each scalar of a UTF-8 text; an
// invalid sequence comes as the scalar -1.
template <typename Visit> void forEachScalar(std::string_view text, Visit&& visit) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t at = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        visit(c, static_cast<std::size_t>(at),
              text.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(i - at)));
    }
}

struct FoldedText {
    std::string folded;
    // source[i]: the offset in the original text of the character that
    // produced folded byte i; source[folded.size()] is the text's length.
    std::vector<std::size_t> source;
};

FoldedText foldText(std::string_view text, CaseFolder& folder) {
    FoldedText result;
    result.folded.reserve(text.size());
    result.source.reserve(text.size() + 1);
    forEachScalar(text, [&](UChar32 c, std::size_t offset, std::string_view original) {
        folder.append(c, original, result.folded);
        result.source.resize(result.folded.size(), offset);
    });
    result.source.push_back(text.size());
    return result;
}

std::string foldTerm(std::string_view term, CaseFolder& folder) {
    std::string folded;
    folded.reserve(term.size());
    forEachScalar(
        term, [&](UChar32 c, std::size_t, std::string_view original) { folder.append(c, original, folded); });
    return folded;
}

bool isCombiningAt(std::string_view text, std::size_t offset) {
    if (offset >= text.size())
        return false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    auto i = static_cast<std::int32_t>(offset);
    UChar32 c;
    U8_NEXT(bytes, i, static_cast<std::int32_t>(text.size()), c);
    return c >= 0 && u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND);
}

// Whether folded bytes [begin, end) cover whole original characters and do
// not stop before a combining mark of the last one.
bool coversWholeCharacters(const FoldedText& t, std::string_view text, std::size_t begin, std::size_t end) {
    if (begin > 0 && t.source[begin] == t.source[begin - 1])
        return false;
    if (end < t.folded.size() && t.source[end] == t.source[end - 1])
        return false;
    return !isCombiningAt(text, t.source[end]);
}

void findTerm(const FoldedText& t, std::string_view text, std::string_view term,
              std::vector<TextRange>& ranges) {
    const std::string_view haystack = t.folded;
    std::size_t from = 0;
    while (true) {
        const std::size_t hit = haystack.find(term, from);
        if (hit == std::string_view::npos)
            return;
        const std::size_t end = hit + term.size();
        if (coversWholeCharacters(t, text, hit, end)) {
            ranges.push_back({t.source[hit], t.source[end]});
            from = end;
        } else {
            from = hit + 1;
        }
    }
}

} // namespace

std::vector<TextRange> TextHighlighter::highlightRanges(std::string_view text, std::string_view query) {
    const auto terms = splitQueryTerms(query);
    if (terms.empty() || text.empty())
        return {};

    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status) || nfd == nullptr)
        return {};
    CaseFolder folder(*nfd);
    const FoldedText folded = foldText(text, folder);

    std::vector<TextRange> ranges;
    for (const auto term : terms) {
        const std::string foldedTerm = foldTerm(term, folder);
        if (!foldedTerm.empty())
            findTerm(folded, text, foldedTerm, ranges);
    }
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const TextRange& a, const TextRange& b) { return a.lowerBound < b.lowerBound; });
    return merge(ranges, text);
}

std::vector<TextRange> TextHighlighter::merge(const std::vector<TextRange>& sorted, std::string_view) {
    std::vector<TextRange> merged;
    merged.reserve(sorted.size());
    for (const auto& range : sorted) {
        if (!merged.empty() && merged.back().upperBound >= range.lowerBound)
            merged.back().upperBound = std::max(merged.back().upperBound, range.upperBound);
        else
            merged.push_back(range);
    }
    return merged;
}

} // namespace vantorel
