#pragma once

// The statements the store runs on "captures", in one place so that their
// query plans can be checked.

#include <string_view>

namespace vantorel {

class CaptureQueries {
public:
    // The index gives the matching row ids; the join reads their rows and the
    // sort orders only those. CROSS JOIN keeps the index as the outer loop:
    // left to itself the planner may walk the whole capturedAt index in order
    // and probe the full-text index once per row, which for a selective word
    // means visiting every row of the table.
    static constexpr std::string_view search =
        "SELECT \"captures\".* FROM \"captures_fts\" CROSS JOIN \"captures\" "
        "ON \"captures\".\"id\" = \"captures_fts\".\"rowid\" "
        "WHERE \"captures_fts\" MATCH ? ORDER BY \"captures\".\"capturedAt\" DESC";
    static constexpr std::string_view recent =
        "SELECT * FROM \"captures\" ORDER BY \"capturedAt\" DESC LIMIT ?";
    static constexpr std::string_view deleteOlderThan = "DELETE FROM \"captures\" WHERE \"capturedAt\" < ?";
    static constexpr std::string_view imagePaths = "SELECT imagePath FROM captures";
};

} // namespace vantorel
