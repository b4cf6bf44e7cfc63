#include "VantorelShared/text/TextHighlighter.h"

#include "VantorelShared/text/QueryTerms.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string.h>
#include <string>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace vantorel {

namespace {

// Caseless matching compares NFD(fold(NFD(x))) of both sides, computed one
// scalar at a time (stacked marks are not reordered). ASCII, and every
// scalar that neither decomposes nor changes when folded, is its own folded
// form. ICU's answers are remembered for the call: a text uses few distinct
// letters, and asking ICU costs far more than looking one up.
class CaseFolder {
public:
    explicit CaseFolder(const UNormalizer2* nfd) : m_nfd(nfd) {}

    // The folded form of the non-ASCII scalar `c`, whose original bytes are
    // `original`; an invalid sequence (c < 0) stays as it is. The view lasts
    // until the next call.
    std::string_view foldNonASCII(UChar32 c, std::string_view original) {
        if (c < 0)
            return original;
        Entry& entry = m_cache[static_cast<std::size_t>((c ^ (c >> 7)) & (cacheSize - 1))];
        if (entry.scalar == c)
            return {entry.bytes.data(), entry.length};
        m_folded.clear();
        if (!foldWithICU(c))
            return original;
        if (m_folded.size() > entry.bytes.size())
            return m_folded;
        entry.scalar = c;
        entry.length = static_cast<std::uint8_t>(m_folded.size());
        std::copy(m_folded.begin(), m_folded.end(), entry.bytes.begin());
        return {entry.bytes.data(), entry.length};
    }

private:
    // Canonical decompositions and full case foldings are a few code points.
    static constexpr std::int32_t capacity = 32;
    static constexpr std::size_t cacheSize = 256;

    struct Entry {
        UChar32 scalar = -1;
        std::uint8_t length = 0;
        std::array<char, 27> bytes;
    };

    // Writes the folded form of `c` to m_folded; false when ICU fails.
    bool foldWithICU(UChar32 c) {
        UChar decomposed[capacity];
        UErrorCode status = U_ZERO_ERROR;
        std::int32_t length =
            unorm2_isInert(m_nfd, c) ? -1 : unorm2_getDecomposition(m_nfd, c, decomposed, capacity, &status);
        if (length < 0 || U_FAILURE(status)) {
            length = 0;
            U16_APPEND_UNSAFE(decomposed, length, c);
            if (!u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_CASEFOLDED)) {
                appendUTF8(decomposed, length);
                return true;
            }
        }
        UChar folded[capacity];
        status = U_ZERO_ERROR;
        std::int32_t foldedLength =
            u_strFoldCase(folded, capacity, decomposed, length, U_FOLD_CASE_DEFAULT, &status);
        if (U_FAILURE(status))
            return false;
        if (!unorm2_isNormalized(m_nfd, folded, foldedLength, &status)) {
            status = U_ZERO_ERROR;
            foldedLength = unorm2_normalize(m_nfd, folded, foldedLength, decomposed, capacity, &status);
            if (U_FAILURE(status))
                return false;
            std::copy_n(decomposed, foldedLength, folded);
        }
        appendUTF8(folded, foldedLength);
        return true;
    }

    void appendUTF8(const UChar* units, std::int32_t length) {
        std::int32_t i = 0;
        while (i < length) {
            UChar32 c;
            U16_NEXT(units, i, length, c);
            char bytes[U8_MAX_LENGTH];
            std::int32_t n = 0;
            U8_APPEND_UNSAFE(bytes, n, c);
            m_folded.append(bytes, static_cast<std::size_t>(n));
        }
    }

    const UNormalizer2* m_nfd;
    std::array<Entry, cacheSize> m_cache{};
    std::string m_folded;
};

char foldASCII(unsigned char b) {
    return static_cast<char>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b);
}

// The folded text and a map from each folded byte back to the offset of the
// original character that produced it; source[folded.size()] is the text's
// length. Offset is 32 bits wide whenever the text's length allows, to keep
// the map small.
template <typename Offset> struct FoldedText {
    std::string folded;
    std::vector<Offset> source;
};

template <typename Offset> FoldedText<Offset> foldText(std::string_view text, CaseFolder& folder) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t length = text.size();
    FoldedText<Offset> result;
    // Sized for the usual case of a fold that keeps the length; grown below
    // when a character folds to more bytes than it had.
    result.folded.resize(length);
    result.source.resize(length + 1);
    std::size_t written = 0;
    const auto reserve = [&](std::size_t count) {
        if (written + count <= result.folded.size())
            return;
        const std::size_t grown = std::max(result.folded.size() * 2, written + count);
        result.folded.resize(grown);
        result.source.resize(grown + 1);
    };
    std::size_t i = 0;
    while (i < length) {
        if (bytes[i] < 0x80) {
            // A run of ASCII in one tight loop: the usual text is mostly that.
            std::size_t runEnd = i + 1;
            while (runEnd < length && bytes[runEnd] < 0x80)
                ++runEnd;
            reserve(runEnd - i);
            char* folded = result.folded.data() + written;
            Offset* source = result.source.data() + written;
            for (std::size_t k = i; k < runEnd; ++k) {
                *folded++ = foldASCII(bytes[k]);
                *source++ = static_cast<Offset>(k);
            }
            written += runEnd - i;
            i = runEnd;
            continue;
        }
        const std::size_t at = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        const std::string_view folded = folder.foldNonASCII(c, text.substr(at, i - at));
        reserve(folded.size());
        // A few bytes each: a plain loop beats a call to memmove.
        for (const char b : folded) {
            result.folded[written] = b;
            result.source[written++] = static_cast<Offset>(at);
        }
    }
    result.folded.resize(written);
    result.source.resize(written + 1);
    result.source[written] = static_cast<Offset>(length);
    return result;
}

std::string foldTerm(std::string_view term, CaseFolder& folder) {
    std::string folded;
    folded.reserve(term.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(term.data());
    std::size_t i = 0;
    while (i < term.size()) {
        if (bytes[i] < 0x80) {
            folded.push_back(foldASCII(bytes[i++]));
            continue;
        }
        const std::size_t at = i;
        UChar32 c;
        U8_NEXT(bytes, i, term.size(), c);
        folded.append(folder.foldNonASCII(c, term.substr(at, i - at)));
    }
    return folded;
}

bool isCombiningAt(std::string_view text, std::size_t offset) {
    if (offset >= text.size() || static_cast<unsigned char>(text[offset]) < 0x80)
        return false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    UChar32 c;
    U8_NEXT(bytes, offset, text.size(), c);
    return c >= 0 && u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND);
}

// Whether folded bytes [begin, end) cover whole original characters and do
// not stop before a combining mark of the last one.
template <typename Offset>
bool coversWholeCharacters(const FoldedText<Offset>& t, std::string_view text, std::size_t begin,
                           std::size_t end) {
    if (begin > 0 && t.source[begin] == t.source[begin - 1])
        return false;
    if (end < t.folded.size() && t.source[end] == t.source[end - 1])
        return false;
    return !isCombiningAt(text, t.source[end]);
}

// Every hit of one term, each search starting where the previous hit ended.
template <typename Offset>
void findTerm(const FoldedText<Offset>& t, std::string_view text, std::string_view term,
              std::vector<TextRange>& ranges) {
    const char* const begin = t.folded.data();
    const std::size_t size = t.folded.size();
    std::size_t from = 0;
    while (from < size) {
        // glibc's memmem compares pairs of bytes at a time for short
        // needles: several times faster here than a byte-wise search.
        const void* found = memmem(begin + from, size - from, term.data(), term.size());
        if (found == nullptr)
            return;
        const auto hit = static_cast<std::size_t>(static_cast<const char*>(found) - begin);
        const std::size_t end = hit + term.size();
        if (coversWholeCharacters(t, text, hit, end)) {
            ranges.push_back({t.source[hit], t.source[end]});
            from = end;
        } else {
            from = hit + 1;
        }
    }
}

template <typename Offset>
std::vector<TextRange> findTerms(std::string_view text, const std::vector<std::string>& foldedTerms,
                                 CaseFolder& folder) {
    const FoldedText<Offset> folded = foldText<Offset>(text, folder);
    std::vector<TextRange> ranges;
    for (const auto& term : foldedTerms)
        findTerm(folded, text, term, ranges);
    return ranges;
}

const UNormalizer2* nfdInstance() {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
    return U_FAILURE(status) ? nullptr : nfd;
}

} // namespace

HighlightQuery::HighlightQuery(std::string_view query) {
    const auto terms = splitQueryTerms(query);
    const UNormalizer2* nfd = terms.empty() ? nullptr : nfdInstance();
    if (nfd == nullptr)
        return;
    CaseFolder folder(nfd);
    for (const auto term : terms)
        if (auto folded = foldTerm(term, folder); !folded.empty())
            m_foldedTerms.push_back(std::move(folded));
}

std::vector<TextRange> TextHighlighter::highlightRanges(std::string_view text, std::string_view query) {
    return highlightRanges(text, HighlightQuery(query));
}

std::vector<TextRange> TextHighlighter::highlightRanges(std::string_view text, const HighlightQuery& query) {
    if (query.isEmpty() || text.empty())
        return {};
    const UNormalizer2* nfd = nfdInstance();
    if (nfd == nullptr)
        return {};
    CaseFolder folder(nfd);

    auto ranges = text.size() <= std::numeric_limits<std::uint32_t>::max()
                      ? findTerms<std::uint32_t>(text, query.m_foldedTerms, folder)
                      : findTerms<std::size_t>(text, query.m_foldedTerms, folder);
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
