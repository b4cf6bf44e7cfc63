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

    // A page walks the capturedAt index newest first (only the index: it
    // holds the time and the id) beside the matching ids, which the
    // full-text index gives highest first (matchesNewestFirst), and stops
    // once it has its rows: its cost follows the page, not the matches.
    // Captured rows get their ids in time order, so the two walks stay close
    // and each reads about one page's worth of its index; archive rows
    // (newest ids, old times) are read from the match walk early and held
    // until the time walk reaches them. Neither counts every match first.
    // A page after a cursor starts the time walk at its key (?1 its stored
    // time, ?2 its id).
    static constexpr std::string_view timeWalk =
        "SELECT \"capturedAt\", \"id\" FROM \"captures\" INDEXED BY \"captures_on_capturedAt\" "
        "ORDER BY \"capturedAt\" DESC, \"id\" DESC";
    static constexpr std::string_view timeWalkAfter =
        "SELECT \"capturedAt\", \"id\" FROM \"captures\" INDEXED BY \"captures_on_capturedAt\" "
        "WHERE \"capturedAt\" <= ?1 AND (\"capturedAt\" < ?1 OR \"id\" < ?2) "
        "ORDER BY \"capturedAt\" DESC, \"id\" DESC";
    // ?2 is the highest id to give: a search of many phrases moves one group
    // of them down past the ids the others lack by starting it again there.
    static constexpr std::string_view matchesNewestFirst =
        "SELECT \"rowid\" FROM \"captures_fts\" WHERE \"captures_fts\" MATCH ?1 AND \"rowid\" <= ?2 "
        "ORDER BY \"rowid\" DESC";
    // The rows of a page, once the walks have found their ids.
    static constexpr std::string_view captureByID = "SELECT * FROM \"captures\" WHERE \"id\" = ?";
    // When the time walk passes this many rows per row of the page without
    // filling it, the matches are few: it stops, and the page is taken from
    // the list of matching ids instead (listedPage). A walk row costs a step
    // over the index; a listed match a lookup of its row and a sort.
    static constexpr std::int64_t walkRowsPerPageRow = 256;
    // The rows of a list of ids (?1, a JSON array), sorted, from just after
    // the key ?2, ?3 ('' and 0 from the start: no stored time is below ''),
    // at most ?4 (-1 for all). Used when the matches are few, and for
    // searches of more phrases than the full-text index is asked at once:
    // their ids come from intersecting its answers (MatchStream).
    static constexpr std::string_view listedPage =
        "SELECT \"captures\".* FROM json_each(?1) AS \"listed\" CROSS JOIN \"captures\" "
        "ON \"captures\".\"id\" = \"listed\".\"value\" "
        "WHERE ?2 = '' OR \"captures\".\"capturedAt\" < ?2 OR "
        "(\"captures\".\"capturedAt\" = ?2 AND \"captures\".\"id\" < ?3) "
        "ORDER BY \"captures\".\"capturedAt\" DESC, \"captures\".\"id\" DESC LIMIT ?4";

    // A search of more phrases than the index is asked at once first asks
    // which rows hold a few of their rarest trigrams (MatchStream's sieve):
    // a pasted paragraph that matches nothing is mostly common words, and
    // the engine checks a phrase's positions at every row that holds its
    // trigrams, while a lone trigram costs only its list of ids. Which
    // trigrams are rare is judged from the text of rows spread over the ids
    // (?1 the lowest id to read from). Each end of the ids is a subquery of
    // its own: min() and max() in one select would scan the table.
    static constexpr std::string_view rowIDBounds =
        "SELECT (SELECT min(\"id\") FROM \"captures\"), (SELECT max(\"id\") FROM \"captures\")";
    static constexpr std::string_view sampledText =
        "SELECT \"ocrText\", \"aiSummary\" FROM \"captures\" WHERE \"id\" >= ?1 ORDER BY \"id\" LIMIT 1";
    // At most ?2 ids of the rows that pass the sieve, in the index's own
    // order, which it starts on at less cost than the reverse one.
    static constexpr std::string_view sievedRows =
        "SELECT \"rowid\" FROM \"captures_fts\" WHERE \"captures_fts\" MATCH ?1 LIMIT ?2";
    // Whether the row of id ?2 matches the phrases ?1. The index seeks each
    // of their lists to that id from one end, in steps over its pages: from
    // the oldest end when asked for an equal id, from the newest when asked
    // for the rows down from the id. The seek from the nearer end takes a
    // fraction of the other's time on a large store.
    static constexpr std::string_view matchesRowFromOldest =
        "SELECT \"rowid\" FROM \"captures_fts\" WHERE \"captures_fts\" MATCH ?1 AND \"rowid\" = ?2";
    static constexpr std::string_view matchesRowFromNewest =
        "SELECT \"rowid\" FROM \"captures_fts\" WHERE \"captures_fts\" MATCH ?1 AND \"rowid\" <= ?2 AND "
        "\"rowid\" >= ?2 ORDER BY \"rowid\" DESC";

    // A row that passes the sieve is checked against the phrases from its
    // own text (RowPhrases), read by a walk of the rows down from its id
    // (?1), which the next row of the same screen continues. The text is
    // cut with the index's tokenizer, which the engine hands out through a
    // pointer bound to ?1 of fullTextAPI.
    static constexpr std::string_view rowsDownFrom =
        "SELECT \"id\", \"ocrText\", \"aiSummary\" FROM \"captures\" WHERE \"id\" <= ?1 ORDER BY \"id\" DESC";
    static constexpr std::string_view fullTextAPI = "SELECT fts5(?1)";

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
