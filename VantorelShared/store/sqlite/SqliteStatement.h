#pragma once

// One prepared statement of a SqliteConnection. Used by one thread at a time,
// like its connection; finalized when the object goes away. Failures throw
// StoreError naming the statement's text, never its arguments.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace vantorel {

enum class SqliteValueType { Integer, Real, Text, Blob, Null };

class SqliteStatement {
public:
    // Takes ownership of `statement`, which belongs to `connection`.
    SqliteStatement(sqlite3* connection, sqlite3_stmt* statement) noexcept;

    // Parameters are numbered from 1. Texts are copied.
    void bind(int index, std::int64_t value);
    void bind(int index, double value);
    void bind(int index, std::string_view text);
    void bindNull(int index);
    template <typename T> void bind(int index, const std::optional<T>& value) {
        if (value)
            bind(index, *value);
        else
            bindNull(index);
    }

    // Advances to the next row: true while a row is available. On failure
    // the statement is reset, so its locks are released, and StoreError is
    // thrown.
    bool step();
    // Steps until done.
    void run();
    // Makes the statement ready to run again and clears its arguments.
    void reset() noexcept;

    int columnCount() const noexcept;
    std::string_view columnName(int column) const noexcept;
    SqliteValueType columnType(int column) const noexcept;
    std::int64_t columnInt64(int column) const noexcept;
    double columnDouble(int column) const noexcept;
    // Valid until the next step or reset.
    std::string_view columnText(int column) const noexcept;
    std::string_view columnBlob(int column) const noexcept;

    // The statement as it was prepared.
    std::string_view sql() const noexcept;

    // Resets a reused statement when a use of it ends, however it ends.
private:
    struct Finalizer {
        void operator()(sqlite3_stmt* statement) const noexcept;
    };

    [[noreturn]] void fail(int code) const;

    sqlite3* m_connection;
    std::unique_ptr<sqlite3_stmt, Finalizer> m_statement;
};

// One use of a statement that its connection keeps prepared: the statement
// is reset when the use ends, however it ends, so that no cached statement
// stays mid-step and keeps a read snapshot (and the log) from moving on.
class CachedStatement {
public:
    explicit CachedStatement(SqliteStatement& statement) noexcept : m_statement(statement) {}
    ~CachedStatement() { m_statement.reset(); }
    CachedStatement(const CachedStatement&) = delete;
    CachedStatement& operator=(const CachedStatement&) = delete;

    SqliteStatement& operator*() const noexcept { return m_statement; }
    SqliteStatement* operator->() const noexcept { return &m_statement; }

private:
    SqliteStatement& m_statement;
};

} // namespace vantorel
