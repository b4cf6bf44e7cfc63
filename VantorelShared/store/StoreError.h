#pragma once

// An error of the SQLite engine as the store reports it. The description
// reads "SQLite error <primary code>: <message> - while executing `<sql>`";
// the bound arguments of a statement are never part of it, so that no
// captured text ends up in an error shown to the user.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vantorel {

class StoreError : public std::runtime_error {
public:
    StoreError(int extendedCode, std::optional<std::string> message,
               std::optional<std::string> statement = std::nullopt);

    // The engine's extended result code (for example SQLITE_BUSY_SNAPSHOT).
    int extendedCode() const noexcept { return m_extendedCode; }
    // The low eight bits of the extended code (for example SQLITE_BUSY).
    int primaryCode() const noexcept { return m_extendedCode & 0xff; }
    const std::optional<std::string>& message() const noexcept { return m_message; }
    // The statement text, trimmed of surrounding white space.
    const std::optional<std::string>& statement() const noexcept { return m_statement; }

    static std::string describe(int extendedCode, const std::optional<std::string>& message,
                                const std::optional<std::string>& statement);

private:
    int m_extendedCode;
    std::optional<std::string> m_message;
    std::optional<std::string> m_statement;
};

} // namespace vantorel
