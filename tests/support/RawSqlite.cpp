/*
 * Owns one sqlite3 handle, opened in the constructor and closed in the destructor. execute runs
 * whole scripts and turns an engine error into an exception that names the failing SQL.
 */
#include "tests/support/RawSqlite.h"

#include <sqlite3.h>
#include <stdexcept>

namespace vantorel::test {

RawSqlite::RawSqlite(const std::filesystem::path& file, int flags) {
    // sqlite3_open_v2 can hand back a handle even when it fails, and no destructor runs for a
    // constructor that throws, so the handle is closed here.
    if (sqlite3_open_v2(file.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(m_db);
        throw std::runtime_error("could not open " + file.string());
    }
}

RawSqlite::~RawSqlite() {
    sqlite3_close_v2(m_db);
}

void RawSqlite::execute(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error(message + " in: " + sql);
    }
}

void makeOrvendelArchive(const std::filesystem::path& folder, const std::string& script) {
    std::filesystem::create_directories(folder);
    // A temporary connection, closed as soon as the script has run.
    RawSqlite(folder / "text.sqlite", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE).execute(script);
}

} // namespace vantorel::test
