#pragma once

// The ids of the rows that match every phrase of a search, highest first,
// read from the full-text index only as far as the caller asks.
//
// The index is asked about at most `phrasesPerQuery` phrases at a time and
// the answers are intersected here: the engine's own work for one query
// grows faster than its number of phrases (a pasted paragraph of hundreds of
// words took seconds on a small store), while a few phrases per query keep
// the cost of each id in proportion to the words. Used within one read
// transaction of the connection; the statements it prepares live as long as
// the stream.

#include "VantorelShared/store/sqlite/SqliteStatement.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantorel {

class SqliteConnection;

class MatchStream {
public:
    static constexpr std::size_t phrasesPerQuery = 8;

    // `phrases` are the quoted phrases of the search, none of them implied
    // by another (see essentialPhrases), at least one.
    MatchStream(SqliteConnection& connection, const std::vector<std::string>& phrases);

    // The next matching id below the last one given; none after the last.
    std::optional<std::int64_t> next();

    // The phrases that decide the search: each piece once, and no piece that
    // another contains (a row holding "connection" holds "connect"), so
    // that a paste of repeated words costs as much as its distinct words.
    // Letter case is compared in ASCII only, which the index folds too.
    static std::vector<std::string> essentialPieces(const std::vector<std::string>& pieces);

private:
    std::vector<std::string> m_matches; // the full-text query of each group
    std::vector<SqliteStatement> m_groups;
    bool m_done = false;
};

} // namespace vantorel
