#pragma once

// One connection to a SQLite database, closed when the object goes away.
// A connection is used by one thread at a time; whoever owns it serialises
// the calls (the store holds a mutex or leases it from a pool).
//
// Every connection has extended result codes on and is checked at opening
// to be a database: it reads one row of the schema table, so a file of
// another kind fails the open with SQLITE_NOTADB instead of failing later.
// Paths are plain file names, never URIs, so a path cannot carry options.

#include "VantorelShared/store/sqlite/SqliteStatement.h"

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>

struct sqlite3;

namespace vantorel {

enum class SqliteOpenMode {
    // Read-write; creates the file when it does not exist (its folder must).
    ReadWriteCreate,
    // Read-only; never creates the file.
    ReadOnly,
    // A private in-memory database; the path is not used.
    InMemory,
};

class SqliteConnection {
public:
    // `busyTimeout` is how long a statement waits for a lock that another
    // connection holds; zero (the default) fails at once with SQLITE_BUSY.
    // Throws StoreError; nothing stays open then.
    SqliteConnection(const std::string& path, SqliteOpenMode mode,
                     std::chrono::milliseconds busyTimeout = std::chrono::milliseconds::zero());
    SqliteConnection(SqliteConnection&&) noexcept = default;
    SqliteConnection& operator=(SqliteConnection&&) noexcept = default;
    ~SqliteConnection();

    static SqliteConnection inMemory() { return SqliteConnection({}, SqliteOpenMode::InMemory); }

    SqliteStatement prepare(std::string_view sql);
    // A statement prepared once per connection and kept for its life, for
    // one use that resets it when it ends.
    CachedStatement cachedStatement(std::string_view sql);
    // Runs every statement of a script in order, discarding rows.
    void execute(std::string_view script);

    // How long a statement waits from now on for a lock that another
    // connection holds; zero fails at once with SQLITE_BUSY.
    void setBusyTimeout(std::chrono::milliseconds busyTimeout) noexcept;

    std::int64_t lastInsertRowID() const noexcept;
    // False inside an explicit transaction.
    bool isAutocommit() const noexcept;
    sqlite3* handle() const noexcept { return m_connection.get(); }

private:
    struct Closer {
        void operator()(sqlite3* connection) const noexcept;
    };

    void checkIsDatabase();

    std::unique_ptr<sqlite3, Closer> m_connection;
    // Declared after the connection so that the statements are finalized
    // before it closes.
    std::map<std::string, std::unique_ptr<SqliteStatement>, std::less<>> m_statements;
};

} // namespace vantorel
