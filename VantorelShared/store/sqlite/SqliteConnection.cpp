/*
 * Wraps one SQLite handle. The constructor opens it with flags chosen from the mode, turns on
 * extended codes, sets the busy wait and checks that the file is a database. Statements come from
 * prepare, from a per-connection cache keyed by SQL text, or from execute, which walks a script
 * one statement at a time. Failures become a StoreError carrying the engine's message.
 */
#include "VantorelShared/store/sqlite/SqliteConnection.h"

#include "VantorelShared/store/StoreError.h"

#include <algorithm>
#include <climits>
#include <sqlite3.h>

namespace vantorel {

namespace {

int openFlags(SqliteOpenMode mode) {
    // Multi-thread mode: the owner serialises the calls on one connection.
    constexpr int common = SQLITE_OPEN_NOMUTEX;
    switch (mode) {
    case SqliteOpenMode::ReadWriteCreate:
    case SqliteOpenMode::InMemory:
        return common | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    case SqliteOpenMode::ReadOnly:
        return common | SQLITE_OPEN_READONLY;
    }
    // Reached only for a value outside the enumeration, which opens read-only.
    return common | SQLITE_OPEN_READONLY;
}

} // namespace

void SqliteConnection::Closer::operator()(sqlite3* connection) const noexcept {
    sqlite3_close_v2(connection);
}

SqliteConnection::SqliteConnection(const std::string& path, SqliteOpenMode mode,
                                   std::chrono::milliseconds busyTimeout) {
    const std::string name = mode == SqliteOpenMode::InMemory ? std::string(":memory:") : path;
    sqlite3* raw = nullptr;
    const int code = sqlite3_open_v2(name.c_str(), &raw, openFlags(mode), nullptr);
    // The handle is owned before the code is checked, since SQLite can return a handle even when
    // opening fails, and that handle must still be closed.
    m_connection.reset(raw);
    if (code != SQLITE_OK) {
        // Without a handle there is no connection message, so the code's generic text is used.
        if (!raw)
            throw StoreError(code, sqlite3_errstr(code));
        throw StoreError(sqlite3_extended_errcode(raw), sqlite3_errmsg(raw));
    }
    sqlite3_extended_result_codes(raw, 1);
    setBusyTimeout(busyTimeout);
    // If this throws, the already built m_connection is destroyed and closes the handle.
    checkIsDatabase();
}

void SqliteConnection::setBusyTimeout(std::chrono::milliseconds busyTimeout) noexcept {
    // Zero or less removes the busy handler.
    const auto millis = std::clamp<std::chrono::milliseconds::rep>(busyTimeout.count(), 0, INT_MAX);
    sqlite3_busy_timeout(handle(), static_cast<int>(millis));
}

SqliteConnection::~SqliteConnection() = default;

void SqliteConnection::checkIsDatabase() {
    // Reading the first row of the schema table reads the file's header and
    // first page: anything that is not a database fails here.
    prepare("SELECT * FROM sqlite_master LIMIT 1").run();
}

SqliteStatement SqliteConnection::prepare(std::string_view sql) {
    sqlite3_stmt* statement = nullptr;
    // Only the first statement in `sql` is compiled; any text after it is ignored.
    const int code =
        sqlite3_prepare_v2(handle(), sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
    if (code != SQLITE_OK) {
        sqlite3_finalize(statement);
        throw StoreError(code, sqlite3_errmsg(handle()), std::string(sql));
    }
    return SqliteStatement(handle(), statement);
}

CachedStatement SqliteConnection::cachedStatement(std::string_view sql) {
    // The transparent comparator lets the lookup use the string_view without building a string.
    if (const auto found = m_statements.find(sql); found != m_statements.end())
        return CachedStatement(*found->second);
    auto statement = std::make_unique<SqliteStatement>(prepare(sql));
    // The statement lives on the heap, so the reference a CachedStatement holds stays valid as the
    // map grows.
    return CachedStatement(*m_statements.emplace(std::string(sql), std::move(statement)).first->second);
}

void SqliteConnection::execute(std::string_view script) {
    const char* cursor = script.data();
    const char* const end = script.data() + script.size();
    while (cursor < end) {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        const int code = sqlite3_prepare_v2(handle(), cursor, static_cast<int>(end - cursor), &raw, &tail);
        if (code != SQLITE_OK) {
            sqlite3_finalize(raw);
            // The error quotes only the failing statement, from the cursor to where SQLite stopped
            // or to the end.
            throw StoreError(code, sqlite3_errmsg(handle()), std::string(cursor, tail ? tail : end));
        }
        cursor = tail ? tail : end;
        if (!raw) // white space or a comment
            continue;
        // The temporary is finalized at the end of this line, before the next statement is
        // prepared.
        SqliteStatement(handle(), raw).run();
    }
}

std::int64_t SqliteConnection::lastInsertRowID() const noexcept {
    return sqlite3_last_insert_rowid(handle());
}

bool SqliteConnection::isAutocommit() const noexcept {
    return sqlite3_get_autocommit(handle()) != 0;
}

} // namespace vantorel
