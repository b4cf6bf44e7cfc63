#include "VantorelShared/store/RowPhrases.h"

#include "VantorelShared/store/CaptureQueries.h"
#include "VantorelShared/store/sqlite/SqliteConnection.h"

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
        // The query reads its text up to a NUL character.
        const std::string piece = phrases[i].substr(1, phrases[i].size() - 2);
        if (piece.find('\0') != std::string::npos)
            continue;
        Spelling spelling;
        m_tokenizer->methods.xTokenize(m_tokenizer->instance, &spelling, FTS5_TOKENIZE_QUERY, piece.c_str(),
                                       static_cast<int>(piece.size()), spell);
        if (spelling.whole && !spelling.text.empty())
            m_phrases[i] = std::move(spelling.text);
    }
}

RowPhrases::~RowPhrases() = default;

bool RowPhrases::decides(std::size_t phrase) const {
    return m_phrases[phrase].has_value();
}

std::optional<std::string> RowPhrases::spelled(std::string_view text) const {
    Spelling spelling;
    // The text as the index took it: the engine hands it on with a NUL
    // after its last byte.
    m_tokenizer->methods.xTokenize(m_tokenizer->instance, &spelling, FTS5_TOKENIZE_DOCUMENT, text.data(),
                                   static_cast<int>(text.size()), spell);
    if (!spelling.whole)
        return std::nullopt;
    return std::move(spelling.text);
}

bool RowPhrases::read(std::int64_t id) {
    if (!m_tokenizer)
        return false;
    const auto use = m_connection.cachedStatement(CaptureQueries::rowText);
    SqliteStatement& row = *use;
    row.bind(1, id);
    if (!row.step())
        return false;
    for (const int column : {0, 1}) {
        auto text = row.columnType(column) == SqliteValueType::Null
                        ? std::optional<std::string>(std::string())
                        : spelled(row.columnText(column));
        if (!text)
            return false;
        m_columns[column] = std::move(*text);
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
