#pragma once

// Whether the text of one row holds the phrases of a search, decided from
// the text itself as the full-text index decides it: both cut the text into
// trigrams with the index's own tokenizer, and a phrase is in a column when
// its trigrams stand there one after another. Asking the index about one
// row costs a seek in every phrase's lists; this costs one read of the row
// and a pass over its text. Lives within one read transaction of the
// connection, on its thread.

#include "VantorelShared/store/sqlite/SqliteStatement.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

class SqliteConnection;

// A character's letter case folded in ASCII, as the index folds it there.
// Without a branch, so that a loop over a text folds many bytes at once.
inline char asciiFolded(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return static_cast<char>(byte + (static_cast<unsigned char>(byte - 'A') < 26 ? 'a' - 'A' : 0));
}

class RowPhrases {
public:
    // `phrases` are quoted, as the index is asked about them.
    RowPhrases(SqliteConnection& connection, const std::vector<std::string>& phrases);
    ~RowPhrases();
    RowPhrases(const RowPhrases&) = delete;
    RowPhrases& operator=(const RowPhrases&) = delete;

    // Whether the phrase can be decided from the text: not one the
    // tokenizer gives no trigram for, nor one the index's query reading
    // would cut short (a NUL character). The others are the index's to
    // answer.
    bool decides(std::size_t phrase) const;

    // Reads the row's text; false when it cannot be read in the index's
    // terms, and every phrase is then the index's to answer.
    bool read(std::int64_t id);

    // Whether the row last read holds a phrase that `decides`.
    bool holds(std::size_t phrase) const;

private:
    struct Tokenizer;
    // Appends the text as the tokenizer's trigrams spell it: each character
    // folded as the index folds it. False when a trigram is not three
    // characters, which the reading here relies on.
    bool spell(const std::string& text, int flags, std::string& spelled) const;
    // The same for a row's text, up to where the index stops reading it.
    bool spellRow(std::string_view text, std::string& spelled) const;

    SqliteConnection& m_connection;
    // Reads the rows down from an id; where it stands, and how far down it
    // steps rather than seeks.
    std::optional<SqliteStatement> m_rows;
    std::optional<std::int64_t> m_rowRead;
    static constexpr std::int64_t rowsStepped = 4;
    std::unique_ptr<Tokenizer> m_tokenizer;
    std::vector<std::optional<std::string>> m_phrases;
    bool m_asciiFolds = false;
    std::string m_columns[2];
};

} // namespace vantorel
