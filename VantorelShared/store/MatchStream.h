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
//
// A search of more phrases than one query holds is first sieved: a few of
// its rarest trigrams, each asked as a phrase of its own, must all be in a
// row that matches, and the index finds the rows that hold them all at
// little cost (it checks no positions for them), where a phrase costs a
// check of its positions in every row that holds its trigrams: a pasted
// paragraph is mostly common words. When no row passes, nothing matches and
// no phrase is asked; when few pass, each of them is checked against the
// phrases from its own text (RowPhrases), and the groups are walked only
// when too many pass for that.

#include "VantorelShared/store/RowPhrases.h"
#include "VantorelShared/store/sqlite/SqliteStatement.h"

#include <cstdint>
#include <memory>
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
    // What the sieve takes of the phrases: the trigrams that the fewest of
    // `sampledRows` rows spread over the ids from `lowest` to `highest`
    // hold, quoted, at most `sieveTrigrams`, from as many phrases as can
    // be; and the phrases' indexes, rarest first (a phrase is as rare as
    // its rarest trigram). A piece that is not valid UTF-8 gives no
    // trigram (the index reads broken sequences its own way) and counts as
    // rarest.
    struct Sieve {
        std::vector<std::string> trigrams;
        std::vector<std::size_t> rarestPhrasesFirst;
    };
    static Sieve sieveFor(SqliteConnection& connection, const std::vector<std::string>& phrases,
                          std::int64_t lowest, std::int64_t highest);
    static constexpr std::size_t sampledRows = 32;
    // Each trigram costs a pass over its list, a large one for the common
    // words of a paste, while a row that passes costs a few microseconds
    // to check from its text: past a few trigrams a list costs more than
    // the rows it turns away.
    static constexpr std::size_t sieveTrigrams = 4;
    // A row that passes the sieve is checked phrase by phrase, rarest
    // first, then the last one missing first: one that does not match
    // mostly fails the first. Beyond this many rows the walk of the groups
    // costs less.
    static constexpr std::size_t rowsAskedAbout = 2048;

    std::optional<std::int64_t> nextOfTheSieved();
    bool rowMatches(std::int64_t id);

    std::vector<std::string> m_matches;    // the full-text query of each group
    std::vector<SqliteStatement> m_groups; // prepared when first walked
    // The rows that passed the sieve, lowest id first, when they are few,
    // and the phrases to check each against, by their index among
    // m_phrases, the likeliest to be missing first.
    std::optional<std::vector<std::int64_t>> m_sieved;
    std::vector<std::string> m_phrases;
    std::vector<std::size_t> m_phrasesToAsk;
    std::unique_ptr<RowPhrases> m_rowPhrases;
    // The groups are walked, and the index asked about the phrases the text
    // cannot decide, on the stream's connection.
    SqliteConnection* m_connection = nullptr;
    std::optional<SqliteStatement> m_rowFromOldest;
    std::optional<SqliteStatement> m_rowFromNewest;
    std::int64_t m_middleID = 0;
    bool m_done = false;
};

} // namespace vantorel
