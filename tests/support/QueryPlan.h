#pragma once

// The query plan SQLite picks for a statement, one detail line per step.

#include "VantorelShared/store/sqlite/SqliteConnection.h"

#include <string>
#include <string_view>

namespace vantorel::test {

inline std::string queryPlan(SqliteConnection& connection, std::string_view sql) {
    std::string text;
    auto explain = connection.prepare("EXPLAIN QUERY PLAN " + std::string(sql));
    while (explain.step())
        text += std::string(explain.columnText(3)) + "\n";
    return text;
}

} // namespace vantorel::test
