#pragma once

// Reading values from a result row, with one error form for every column
// that does not hold what its field needs.

#include "VantorelShared/store/sqlite/SqliteStatement.h"

#include <optional>
#include <string>
#include <string_view>

namespace vantorel {

// Which stored values a text field takes: the store's own rows hold text
// only, while an archive's engine may have stored any value, read as its
// text form.
enum class TextValues { TextOnly, AnyValue };

// Throws DecodingError naming the kind of value wanted, the stored value and
// the column.
[[noreturn]] void failDecoding(const SqliteStatement& statement, int column, std::string_view kind);

// The error readText gives for NULL, for a column known only by name.
[[noreturn]] void failNullText(std::string_view column);

// NULL is no text; a value that accepted rules out throws DecodingError.
std::optional<std::string> readOptionalText(const SqliteStatement& statement, int column,
                                            TextValues accepted);

// As readOptionalText, but NULL throws DecodingError too.
std::string readText(const SqliteStatement& statement, int column, TextValues accepted);

} // namespace vantorel
