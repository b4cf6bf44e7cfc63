#include "VantorelShared/store/ColumnReaders.h"

#include "VantorelShared/store/DecodingError.h"

#include <sstream>

namespace vantorel {

namespace {

std::string describeValue(const SqliteStatement& statement, int column) {
    switch (statement.columnType(column)) {
    case SqliteValueType::Null:
        return "NULL";
    case SqliteValueType::Integer:
        return std::to_string(statement.columnInt64(column));
    case SqliteValueType::Real: {
        std::ostringstream text;
        text.precision(17);
        text << statement.columnDouble(column);
        return text.str();
    }
    case SqliteValueType::Text:
        return "\"" + std::string(statement.columnText(column)) + "\"";
    case SqliteValueType::Blob:
        return "<" + std::to_string(statement.columnBlob(column).size()) + " bytes>";
    }
    return "?";
}

[[noreturn]] void failDecodingValue(std::string_view kind, std::string_view value, std::string_view column) {
    throw DecodingError(std::string(kind) + " from database value " + std::string(value) + " in column \"" +
                        std::string(column) + "\"");
}

} // namespace

[[noreturn]] void failDecoding(const SqliteStatement& statement, int column, std::string_view kind) {
    failDecodingValue(kind, describeValue(statement, column), statement.columnName(column));
}

[[noreturn]] void failNullText(std::string_view column) {
    failDecodingValue("String", "NULL", column);
}

std::optional<std::string> readOptionalText(const SqliteStatement& statement, int column,
                                            TextValues accepted) {
    const auto type = statement.columnType(column);
    if (type == SqliteValueType::Null)
        return std::nullopt;
    if (accepted == TextValues::TextOnly && type != SqliteValueType::Text)
        failDecoding(statement, column, "String");
    return std::string(statement.columnText(column));
}

std::string readText(const SqliteStatement& statement, int column, TextValues accepted) {
    if (auto text = readOptionalText(statement, column, accepted))
        return std::move(*text);
    failNullText(statement.columnName(column));
}

} // namespace vantorel
