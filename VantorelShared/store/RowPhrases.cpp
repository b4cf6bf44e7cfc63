#include "VantorelShared/store/RowPhrases.h"

#include "VantorelShared/store/CaptureQueries.h"
#include "VantorelShared/store/sqlite/SqliteConnection.h"

#include <algorithm>
#include <numeric>
#include <sqlite3.h>

namespace vantorel {

namespace {

bool continues(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Joins the trigrams the tokenizer gives into the characters they overlap
// on: the first whole, then the third character of each next one.
struct Spelling {
    std::string text;
    bool first = true;
    bool whole = true;
};

int spell(void* context, int, const char* token, int length, int, int) {
    auto& spelling = *static_cast<Spelling*>(context);
    const std::string_view trigram(token, static_cast<std::size_t>(length));
    // Where its second and third characters start.
    std::size_t starts[2] = {};
    std::size_t found = 0;
    for (std::size_t i = 1; i < trigram.size() && found < 2; ++i)
        if (!continues(trigram[i]))
            starts[found++] = i;
    if (found < 2 || trigram.empty() || continues(trigram[0])) {
        spelling.whole = false;
        return SQLITE_OK;
    }
    spelling.text += spelling.first ? trigram : trigram.substr(starts[1]);
    spelling.first = false;
    return SQLITE_OK;
}

} // namespace

// The index's "trigram" tokenizer, made with the table's arguments: none,
// so it folds letter case.
struct RowPhrases::Tokenizer {
    fts5_tokenizer methods{};
    Fts5Tokenizer* instance = nullptr;
    ~Tokenizer() {
        if (instance)
            methods.xDelete(instance);
    }
};

RowPhrases::RowPhrases(SqliteConnection& connection, const std::vector<std::string>& phrases)
    : m_connection(connection), m_phrases(phrases.size()) {
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    const auto& sql = CaptureQueries::fullTextAPI;
    if (sqlite3_prepare_v2(connection.handle(), sql.data(), static_cast<int>(sql.size()), &statement,
                           nullptr) == SQLITE_OK) {
        sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
        sqlite3_step(statement);
    }
    sqlite3_finalize(statement);
    // Without the tokenizer every phrase is the index's to answer.
    void* context = nullptr;
    auto tokenizer = std::make_unique<Tokenizer>();
    if (!api || api->xFindTokenizer(api, "trigram", &context, &tokenizer->methods) != SQLITE_OK ||
        tokenizer->methods.xCreate(context, nullptr, 0, &tokenizer->instance) != SQLITE_OK)
        return;
    m_tokenizer = std::move(tokenizer);
    for (std::size_t i = 0; i < phrases.size(); ++i) {
        // The index's reading of a query stops at a NUL character: such a
        // phrase is the index's to answer.
        const std::string piece = phrases[i].substr(1, phrases[i].size() - 2);
        if (piece.find('\0') != std::string::npos)
            continue;
        std::string spelled;
        if (spell(piece, FTS5_TOKENIZE_QUERY, spelled) && !spelled.empty())
            m_phrases[i] = std::move(spelled);
    }
    // Whether the tokenizer folds ASCII as ASCII letter case, which the
    // reading of a row relies on.
    std::string ascii;
    for (int c = 1; c < 0x80; ++c)
        ascii += static_cast<char>(c);
    std::string spelled;
    m_asciiFolds = spell(ascii, FTS5_TOKENIZE_DOCUMENT, spelled) && spelled.size() == ascii.size() &&
                   std::equal(ascii.begin(), ascii.end(), spelled.begin(),
                              [](char raw, char folded) { return folded == asciiFolded(raw); });
}

RowPhrases::~RowPhrases() = default;

bool RowPhrases::decides(std::size_t phrase) const {
    return m_phrases[phrase].has_value();
}

bool RowPhrases::spell(const std::string& text, int flags, std::string& spelled) const {
    Spelling spelling;
    // A string, not a view: the tokenizer reads up to the NUL that the
    // engine keeps after the last byte of a text.
    m_tokenizer->methods.xTokenize(m_tokenizer->instance, &spelling, flags, text.c_str(),
                                   static_cast<int>(text.size()), vantorel::spell);
    spelled += spelling.text;
    return spelling.whole;
}

bool RowPhrases::spellRow(std::string_view text, std::string& spelled) const {
    spelled.clear();
    // The index reads a text up to its first NUL character.
    text = text.substr(0, text.find('\0'));
    if (!m_asciiFolds)
        return spell(std::string(text), FTS5_TOKENIZE_DOCUMENT, spelled);
    // An ASCII byte is a character of its own wherever it stands, so the
    // text between two of them reads the same alone; most screen text is
    // ASCII, which folds here at a fraction of the tokenizer's cost, and
    // a text of nothing else in one pass.
    const auto bytes = static_cast<unsigned char>(std::accumulate(
        text.begin(), text.end(), static_cast<unsigned char>(0), [](unsigned char all, char c) {
            return static_cast<unsigned char>(all | static_cast<unsigned char>(c));
        }));
    if (bytes < 0x80) {
        spelled.resize(text.size());
        std::transform(text.begin(), text.end(), spelled.begin(), asciiFolded);
        return true;
    }
    for (std::size_t i = 0; i < text.size();) {
        const auto ascii = [&](std::size_t at) { return static_cast<unsigned char>(text[at]) < 0x80; };
        auto end = i;
        while (end < text.size() && ascii(end))
            ++end;
        if (end > i) {
            const auto from = spelled.size();
            spelled.append(text, i, end - i);
            std::transform(spelled.begin() + static_cast<std::ptrdiff_t>(from), spelled.end(),
                           spelled.begin() + static_cast<std::ptrdiff_t>(from), asciiFolded);
            i = end;
            continue;
        }
        while (end < text.size() && !ascii(end))
            ++end;
        // Two blanks after it make a trigram of its last character.
        const auto before = spelled.size();
        if (!spell(std::string(text.substr(i, end - i)) + "  ", FTS5_TOKENIZE_DOCUMENT, spelled) ||
            spelled.size() < before + 2 || spelled.compare(spelled.size() - 2, 2, "  ") != 0)
            return false;
        spelled.resize(spelled.size() - 2);
        i = end;
    }
    return true;
}

bool RowPhrases::read(std::int64_t id) {
    if (!m_tokenizer)
        return false;
    if (!m_rows)
        m_rows = m_connection.prepare(CaptureQueries::rowsDownFrom);
    auto& rows = *m_rows;
    // The rows that pass a sieve come mostly in runs of neighbouring ids
    // (the captures of one screen): the next of a run is a step of the
    // walk, where a row sought by its id starts from the table's root.
    const bool near = m_rowRead && id < *m_rowRead && *m_rowRead - id <= rowsStepped;
    if (!near) {
        rows.reset();
        rows.bind(1, id);
    }
    m_rowRead.reset();
    do {
        if (!rows.step())
            return false;
    } while (rows.columnInt64(0) > id);
    m_rowRead = rows.columnInt64(0);
    if (*m_rowRead != id)
        return false;
    for (const int column : {1, 2}) {
        if (rows.columnType(column) == SqliteValueType::Null)
            m_columns[column - 1].clear();
        else if (!spellRow(rows.columnText(column), m_columns[column - 1]))
            return false;
    }
    return true;
}

bool RowPhrases::holds(std::size_t phrase) const {
    // Both spellings are whole characters, so a match of their bytes starts
    // and ends on characters: it is a run of the same trigrams.
    const auto& wanted = *m_phrases[phrase];
    return m_columns[0].find(wanted) != std::string::npos || m_columns[1].find(wanted) != std::string::npos;
}

} // namespace vantorel
