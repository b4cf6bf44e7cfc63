#include "VantorelShared/text/QueryTerms.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using vantorel::splitQueryTerms;

TEST(QueryTermsTest, SplitsAtTabAndSpaceSeparatorsOnly) {
    struct Case {
        std::string text;
        std::vector<std::string> terms;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {" \t  ", {}},
        {"foo bar", {"foo", "bar"}},
        {"  foo\tbar  ", {"foo", "bar"}},
        {"foo\u00a0bar", {"foo", "bar"}},             // no-break space
        {"\u65e5\u3000\u672c", {"\u65e5", "\u672c"}}, // ideographic space
        {"a\u2009b", {"a", "b"}},                     // thin space
        {"foo\nbar", {"foo\nbar"}},                   // line feed does not split
        {"foo\r\nbar", {"foo\r\nbar"}},
        {"ab\xff cd", {"ab\xff", "cd"}},              // invalid byte stays in its piece
        {std::string("abc\0def", 7), {"abc", "def"}}, // NUL separates
        {std::string("\0\0", 2), {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        for (auto term : splitQueryTerms(c.text))
            got.emplace_back(term);
        EXPECT_EQ(got, c.terms) << "text: " << c.text;
    }
}
