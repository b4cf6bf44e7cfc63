#include "VantorelShared/text/TextHighlighter.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using vantorel::TextHighlighter;
using vantorel::TextRange;

namespace {

struct Case {
    std::string text;
    std::string query;
    std::string marked; // the text with every range put in brackets
};

// Checks the ranges' own invariants and shows them as brackets in the text,
// so that a table can say where they are.
std::string mark(const std::string& text, const std::vector<TextRange>& ranges) {
    std::string out;
    std::size_t at = 0;
    for (const auto& r : ranges) {
        EXPECT_LT(r.lowerBound, r.upperBound);
        if (&r != &ranges.front()) {
            EXPECT_GT(r.lowerBound, at) << "ranges must be ascending and must not touch";
        }
        if (r.lowerBound < at || r.upperBound > text.size())
            return "<invalid ranges>";
        out += text.substr(at, r.lowerBound - at) + "[" +
               text.substr(r.lowerBound, r.upperBound - r.lowerBound) + "]";
        at = r.upperBound;
    }
    return out + text.substr(at);
}

void expectMarked(const std::vector<Case>& cases) {
    for (const auto& c : cases)
        EXPECT_EQ(mark(c.text, TextHighlighter::highlightRanges(c.text, c.query)), c.marked)
            << "text '" << c.text << "', query '" << c.query << "'";
}

} // namespace

TEST(TextHighlighterTest, FindsEveryTermAndMergesOverlappingAndTouchingHits) {
    expectMarked({
        {"Hello world", "", "Hello world"},
        {"Hello world", "   ", "Hello world"},
        {"Hello world", "\t \u3000", "Hello world"},
        {"", "word", ""},
        {"Hello world", "WORLD", "Hello [world]"},
        {"Hello world", "xyz", "Hello world"},
        {"aaaa", "aa", "[aaaa]"},              // hits touch
        {"aaa", "aa", "[aa]a"},                // a term's own hits never overlap
        {"abcdef", "abc cde", "[abcde]f"},     // hits of two terms overlap
        {"abcdef", "abcdef cd", "[abcdef]"},   // one nests in the other
        {"abc def", "abc def", "[abc] [def]"}, // a space apart: kept apart
        {"abc def", "def abc", "[abc] [def]"}, // ordered by position
        {"ab", "ab ab", "[ab]"},               // a repeated term
        {"xab ab abx", "AB", "x[ab] [ab] [ab]x"},
        {"foo bar", "foo\tbar", "[foo] [bar]"},                 // tab separates
        {"foo bar foo\nbar", "foo\nbar", "foo bar [foo\nbar]"}, // line feed does not
        {"foo bar", "  foo  ", "[foo] bar"},
        {"ab\xff"
         "cd",
         "CD", "ab\xff[cd]"}, // an invalid byte in the text
    });
}

TEST(TextHighlighterTest, IgnoresCaseInEveryScriptAlsoWhenFoldingChangesLength) {
    expectMarked({
        {"Zebra ZEBRA zebra", "zebra", "[Zebra] [ZEBRA] [zebra]"}, // both ends of the ASCII letters
        {"Apple apple", "aPPLE", "[Apple] [apple]"},
        {"@[ `{", "`{", "@[ [`{]"}, // their neighbours are no letters
        {"Äpfel und äpfel", "äPFEL", "[Äpfel] und [äpfel]"},
        {"Привет МИР", "мир", "Привет [МИР]"},
        {"ΟΔΟΣ οδος οδοσ", "οδος", "[ΟΔΟΣ] [οδος] [οδοσ]"}, // final sigma
        {"λόγος", "ΛΌΓΟΣ", "[λόγος]"},
        {"Straße", "STRASSE", "[Straße]"}, // ß against SS
        {"STRASSE", "straße", "[STRASSE]"},
        {"Maßstab", "SS", "Ma[ß]stab"},
        {"Maßstab", "s", "Maß[s]tab"}, // never half of ß
        {"ßabc", "ABC", "ß[abc]"},     // offsets after a longer fold
        {"İx", "X", "İ[x]"},
        // Folds longer than their letters, then a long tail to find in.
        {"ΐΐΐΐŉŉİİ and the rest of the line", "LINE", "ΐΐΐΐŉŉİİ and the rest of the [line]"},
        {"ΐ ŉ", "\u03b9\u0308\u0301 \u02bcN", "[ΐ] [ŉ]"},
        {"\u212A", "k", "[\u212A]"}, // Kelvin sign
        {"ǅemal", "ǆ", "[ǅ]emal"},   // title case
        {"ＡＢＣ", "ａｂｃ", "[ＡＢＣ]"},
        {"ＡＢＣ abc", "abc", "ＡＢＣ [abc]"}, // widths are not folded
        {"café cafe", "cafe", "café [cafe]"},  // diacritics are not folded
    });
}

TEST(TextHighlighterTest, TreatsPrecomposedAndDecomposedLettersAlike) {
    expectMarked({
        {"caf\u00e9!", "cafe\u0301", "[caf\u00e9]!"},
        {"cafe\u0301!", "caf\u00e9", "[cafe\u0301]!"},
        {"cafe\u0301!", "CAF\u00c9", "[cafe\u0301]!"},
        {"cafe\u0301 cafe", "cafe", "cafe\u0301 [cafe]"}, // no hit that leaves the mark behind
        {"\u1e9e", "\u00df", "[\u1e9e]"},                 // capital sharp s
    });
}

TEST(TextHighlighterFoldedQuery, MarksExactlyWhatTheQueryTextMarks) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Straße STRASSE strasse", "strasse"},
        {"ΣΟΦΟΣ σοφος", "σοφοσ"},
        {"Report report REPORT", "REP ort"},
        {"nothing", "   "},
        {"", "word"},
    };
    for (const auto& [text, query] : cases)
        EXPECT_EQ(vantorel::TextHighlighter::highlightRanges(text, vantorel::HighlightQuery(query)),
                  vantorel::TextHighlighter::highlightRanges(text, query))
            << text << " / " << query;
    EXPECT_TRUE(vantorel::HighlightQuery("  \t").isEmpty());
    EXPECT_FALSE(vantorel::HighlightQuery("a").isEmpty());
}
