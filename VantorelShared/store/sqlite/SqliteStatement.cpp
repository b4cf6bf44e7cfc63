/*
 * Owns one prepared statement together with its connection. Binds take 1-based indexes, and step
 * reports whether a row is ready. Every failing call goes through fail, which resets the statement
 * and throws a StoreError quoting its SQL. Column readers return views into SQLite's own buffers.
 */
#include "VantorelShared/store/sqlite/SqliteStatement.h"

#include "VantorelShared/store/StoreError.h"

#include <sqlite3.h>

namespace vantorel {

void SqliteStatement::Finalizer::operator()(sqlite3_stmt* statement) const noexcept {
    sqlite3_finalize(statement);
}

SqliteStatement::SqliteStatement(sqlite3* connection, sqlite3_stmt* statement) noexcept
    : m_connection(connection), m_statement(statement) {}

void SqliteStatement::fail(int code) const {
    // The message and SQL are copied before the reset, so the error carries what the failing call
    // reported.
    std::string message = sqlite3_errmsg(m_connection);
    std::string text(sql());
    // Resetting releases what a failed step may still hold (a read lock, a
    // statement journal); its result repeats the error and adds nothing.
    sqlite3_reset(m_statement.get());
    throw StoreError(code, std::move(message), std::move(text));
}

void SqliteStatement::bind(int index, std::int64_t value) {
    if (const int code = sqlite3_bind_int64(m_statement.get(), index, value); code != SQLITE_OK)
        fail(code);
}

void SqliteStatement::bind(int index, double value) {
    if (const int code = sqlite3_bind_double(m_statement.get(), index, value); code != SQLITE_OK)
        fail(code);
}

void SqliteStatement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view need not outlive this call. The
    // explicit length keeps any embedded NULs.
    const int code = sqlite3_bind_text64(m_statement.get(), index, text.data(), text.size(), SQLITE_TRANSIENT,
                                         SQLITE_UTF8);
    if (code != SQLITE_OK)
        fail(code);
}

void SqliteStatement::bindNull(int index) {
    if (const int code = sqlite3_bind_null(m_statement.get(), index); code != SQLITE_OK)
        fail(code);
}

bool SqliteStatement::step() {
    const int code = sqlite3_step(m_statement.get());
    // Any code other than ROW or DONE, such as SQLITE_BUSY, goes to fail.
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    fail(code);
}

// Steps until DONE, discarding any rows.
void SqliteStatement::run() {
    while (step()) {
    }
}

void SqliteStatement::reset() noexcept {
    sqlite3_reset(m_statement.get());
    // The bindings are cleared too, so a reused statement starts with every parameter NULL.
    sqlite3_clear_bindings(m_statement.get());
}

int SqliteStatement::columnCount() const noexcept {
    return sqlite3_column_count(m_statement.get());
}

std::string_view SqliteStatement::columnName(int column) const noexcept {
    const char* name = sqlite3_column_name(m_statement.get(), column);
    return name ? std::string_view(name) : std::string_view();
}

SqliteValueType SqliteStatement::columnType(int column) const noexcept {
    switch (sqlite3_column_type(m_statement.get(), column)) {
    case SQLITE_INTEGER:
        return SqliteValueType::Integer;
    case SQLITE_FLOAT:
        return SqliteValueType::Real;
    case SQLITE_TEXT:
        return SqliteValueType::Text;
    case SQLITE_BLOB:
        return SqliteValueType::Blob;
    default:
        // SQLITE_NULL, and any code not listed above, maps to Null.
        return SqliteValueType::Null;
    }
}

std::int64_t SqliteStatement::columnInt64(int column) const noexcept {
    return sqlite3_column_int64(m_statement.get(), column);
}

double SqliteStatement::columnDouble(int column) const noexcept {
    return sqlite3_column_double(m_statement.get(), column);
}

std::string_view SqliteStatement::columnText(int column) const noexcept {
    // The text is fetched before its length, so the byte count refers to the converted text. The
    // view lasts until the next step, reset or finalize.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement.get(), column));
    // A NULL column gives an empty view, the same as empty text.
    if (!text)
        return {};
    return {text, static_cast<std::size_t>(sqlite3_column_bytes(m_statement.get(), column))};
}

std::string_view SqliteStatement::columnBlob(int column) const noexcept {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(m_statement.get(), column));
    // A zero-length blob may also come back as a null pointer; both cases give an empty view.
    if (!bytes)
        return {};
    return {bytes, static_cast<std::size_t>(sqlite3_column_bytes(m_statement.get(), column))};
}

std::string_view SqliteStatement::sql() const noexcept {
    const char* text = sqlite3_sql(m_statement.get());
    return text ? std::string_view(text) : std::string_view();
}

} // namespace vantorel
