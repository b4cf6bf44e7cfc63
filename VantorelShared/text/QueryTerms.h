#pragma once

// How a search query is split into words, shared by the full-text search
// and the highlighter so that both agree on what a word is: the separators
// are the tab and every Unicode space separator (general category Zs); line
// breaks do not separate. A NUL separates too: SQLite ends a query text at
// it, and it is no part of any word a user could mean.

#include <string_view>
#include <vector>

namespace vantorel {

bool isQuerySeparator(char32_t codePoint);

// The non-empty pieces of a UTF-8 text between separators, in order, as views
// into the text. Invalid UTF-8 bytes are kept inside the pieces.
std::vector<std::string_view> splitQueryTerms(std::string_view text);

} // namespace vantorel
