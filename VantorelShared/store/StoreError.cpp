/*
 * Builds the exceptions the store throws for SQLite failures. The statement text is trimmed before
 * it is stored and before it goes into the description, and the description names only the primary
 * code.
 */
#include "VantorelShared/store/StoreError.h"

namespace vantorel {

namespace {

// Null stays null. Text made only of blanks becomes an empty string, not null.
std::optional<std::string> trimmed(std::optional<std::string> text) {
    if (!text)
        return text;
    constexpr std::string_view blanks = " \t\n\r\f\v";
    const auto first = text->find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    const auto last = text->find_last_not_of(blanks);
    return text->substr(first, last - first + 1);
}

} // namespace

// The base is built first, from copies, so describe sees the message and statement before the
// members move them.
StoreError::StoreError(int extendedCode, std::optional<std::string> message,
                       std::optional<std::string> statement)
    : std::runtime_error(describe(extendedCode, message, trimmed(statement))), m_extendedCode(extendedCode),
      m_message(std::move(message)), m_statement(trimmed(std::move(statement))) {}

std::string StoreError::describe(int extendedCode, const std::optional<std::string>& message,
                                 const std::optional<std::string>& statement) {
    // Only the low eight bits are shown: extended code 517 reads as "SQLite error 5".
    std::string text = "SQLite error " + std::to_string(extendedCode & 0xff);
    if (message)
        text += ": " + *message;
    if (statement)
        text += " - while executing `" + *statement + "`";
    return text;
}

} // namespace vantorel
