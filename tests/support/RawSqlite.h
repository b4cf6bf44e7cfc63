#pragma once

// A raw SQLite connection of a test's own, beside the store: to plant an
// archive, or to stand in for the other program holding the write lock.

#include <filesystem>
#include <string>

struct sqlite3;

namespace vantorel::test {

class RawSqlite {
public:
    // `flags` as for sqlite3_open_v2; throws std::runtime_error when the
    // file cannot be opened.
    RawSqlite(const std::filesystem::path& file, int flags);
    ~RawSqlite();
    RawSqlite(const RawSqlite&) = delete;
    RawSqlite& operator=(const RawSqlite&) = delete;

    // Runs `sql` (any number of statements); throws std::runtime_error with
    // the engine's message when one fails.
    void execute(const std::string& sql);

private:
    sqlite3* m_db = nullptr;
};

// Creates `folder` with an Orvendel archive "text.sqlite" made by `script`.
void makeOrvendelArchive(const std::filesystem::path& folder, const std::string& script);

} // namespace vantorel::test
