#pragma once

// The statements the store runs on "captures", in one place so that their
// query plans can be checked.

#include <cstdint>
#include <string_view>

namespace vantorel {

class CaptureQueries {
public:
    // A search reads its rows in one of two ways, chosen by how many rows
    // match (matchCount) against how many the table holds (rowIDSpan):
    //
    // searchFew: the full-text index gives the matching ids, the join reads
    // their rows and only those are sorted. CROSS JOIN keeps the full-text
    // index as the outer loop: left to itself the planner may walk the whole
    // capturedAt index and probe the full-text index once per row.
    static constexpr std::string_view searchFew =
        "SELECT \"captures\".* FROM \"captures_fts\" CROSS JOIN \"captures\" "
        "ON \"captures\".\"id\" = \"captures_fts\".\"rowid\" "
        "WHERE \"captures_fts\" MATCH ? ORDER BY \"captures\".\"capturedAt\" DESC, \"captures\".\"id\" DESC";
    // Equal times come by id, highest first, as the index walk of searchMany
    // gives them.
    //
    // searchMany: the capturedAt index is walked newest first and each entry
    // is tested against the matching ids, so no row is sorted: sorting a
    // large share of the table (whole rows, spilled to temporary files) costs
    // far more than one pass over the index.
    static constexpr std::string_view searchMany =
        "SELECT * FROM \"captures\" INDEXED BY \"captures_on_capturedAt\" "
        "WHERE \"id\" IN (SELECT \"rowid\" FROM \"captures_fts\" WHERE \"captures_fts\" MATCH ?) "
        "ORDER BY \"capturedAt\" DESC, \"id\" DESC";

    // The same two plans a page at a time, keyset-paged on (capturedAt, id):
    // ?1 the full-text query, ?2 and ?3 the sort key of the last row of the
    // page before ('' and 0 leave the first page unbounded: no stored time is
    // below ''), ?4 the page size. The count that chose the plan is taken
    // once, for the first page. searchFewPage sorts only its top rows; the
    // pinned index of searchManyPage stops after one page of matches, where
    // a plain LIMIT makes the planner read and sort every match.
    static constexpr std::string_view searchFewPage =
        "SELECT \"captures\".* FROM \"captures_fts\" CROSS JOIN \"captures\" "
        "ON \"captures\".\"id\" = \"captures_fts\".\"rowid\" "
        "WHERE \"captures_fts\" MATCH ?1 AND (?2 = '' OR \"captures\".\"capturedAt\" < ?2 OR "
        "(\"captures\".\"capturedAt\" = ?2 AND \"captures\".\"id\" < ?3)) "
        "ORDER BY \"captures\".\"capturedAt\" DESC, \"captures\".\"id\" DESC LIMIT ?4";
    static constexpr std::string_view searchManyFirstPage =
        "SELECT * FROM \"captures\" INDEXED BY \"captures_on_capturedAt\" "
        "WHERE \"id\" IN (SELECT \"rowid\" FROM \"captures_fts\" WHERE \"captures_fts\" MATCH ?1) "
        "ORDER BY \"capturedAt\" DESC, \"id\" DESC LIMIT ?4";
    static constexpr std::string_view searchManyNextPage =
        "SELECT * FROM \"captures\" INDEXED BY \"captures_on_capturedAt\" "
        "WHERE \"id\" IN (SELECT \"rowid\" FROM \"captures_fts\" WHERE \"captures_fts\" MATCH ?1) "
        "AND \"capturedAt\" <= ?2 AND (\"capturedAt\" < ?2 OR \"id\" < ?3) "
        "ORDER BY \"capturedAt\" DESC, \"id\" DESC LIMIT ?4";
    static constexpr std::string_view matchCount =
        "SELECT count(*) FROM \"captures_fts\" WHERE \"captures_fts\" MATCH ?";
    // Row ids only grow and retention removes the oldest rows, so the span of
    // ids is close to the number of rows; unlike count(*) it costs two lookups.
    static constexpr std::string_view rowIDSpan = "SELECT coalesce((SELECT max(\"id\") FROM \"captures\") - "
                                                  "(SELECT min(\"id\") FROM \"captures\") + 1, 0)";
    // searchMany pays off from about one matching row in this many.
    static constexpr std::int64_t manyMatchesPerRow = 64;

    static constexpr std::string_view recent =
        "SELECT * FROM \"captures\" ORDER BY \"capturedAt\" DESC LIMIT ?";
    static constexpr std::string_view deleteOlderThan =
        "DELETE FROM \"captures\" WHERE \"capturedAt\" < ? RETURNING \"imagePath\", \"isArchived\"";
    static constexpr std::string_view imagePaths = "SELECT imagePath FROM captures";
};

} // namespace vantorel
