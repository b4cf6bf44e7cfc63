/*
 * Counts the rows of the captures table through a read-only connection of its own, returning 0
 * when the open, the prepare or the step fails.
 */
#include "tests/support/StoredRowCount.h"

#include <memory>
#include <sqlite3.h>

namespace vantorel::test {

int storedRowCount(const std::filesystem::path& database) {
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(database.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    // Closes the handle on every return, including after a failed open that still allocated one.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
    if (opened != SQLITE_OK)
        return 0;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(raw, "SELECT count(*) FROM captures", -1, &statement, nullptr) != SQLITE_OK)
        return 0;
    const int count = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : 0;
    sqlite3_finalize(statement);
    return count;
}

} // namespace vantorel::test
