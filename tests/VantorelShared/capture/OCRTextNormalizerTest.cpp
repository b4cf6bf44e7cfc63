#include "VantorelShared/capture/OCRTextNormalizer.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using vantorel::OCRTextNormalizer;

TEST(OCRTextNormalizerTest, DropsSingleSpacesBetweenCJKCharactersOnly) {
    struct Case {
        std::string text;
        std::string normalized;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"日本 語", "日本語"},
        {"日 本 語", "日本語"},
        {"日本  語", "日本  語"}, // two spaces in a row stay
        {"abc 日本", "abc 日本"},
        {"日本 abc", "日本 abc"},
        {" 日本", " 日本"},
        {"日本 ", "日本 "},
        {"Ａ Ｂ", "ＡＢ"},          // fullwidth forms
        {"ｱ ｲ", "ｱｲ"},              // halfwidth katakana
        {"ひら カタ", "ひらカタ"},  // hiragana, katakana
        {"「 引用 」", "「引用」"}, // CJK punctuation
        {"㐀 豈", "㐀豈"},          // extension A, compatibility ideograph
        {"日\t本", "日\t本"},       // only U+0020 is removed
        {"日\u00a0本", "日\u00a0本"},
        {"日\u3000本", "日\u3000本"},
        {"日\n本", "日\n本"},
        {"日 \xff 本", "日 \xff 本"}, // an invalid byte is not CJK
        {"한 국", "한 국"},           // Hangul is outside the class
        {"日本 語 and 中 文", "日本語 and 中文"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OCRTextNormalizer::normalize(c.text), c.normalized) << "text: '" << c.text << "'";
}
