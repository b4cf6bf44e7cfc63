#include "VantorelShared/store/MatchStream.h"

#include "VantorelShared/store/CaptureQueries.h"
#include "VantorelShared/store/sqlite/SqliteConnection.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <unicode/utf8.h>
#include <unordered_map>
#include <unordered_set>

namespace vantorel {

namespace {

// Stepping is cheaper than starting a full-text query again, for a while.
constexpr int stepsBeforeSeek = 16;

std::string asciiLower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), asciiFolded);
    return text;
}

// Where each character of `text` starts, and its end; none when the text is
// not valid UTF-8: the trigram tokenizer reads broken sequences its own way,
// and a trigram cut elsewhere than it cuts could be one no row holds.
std::optional<std::vector<std::size_t>> characterStarts(std::string_view text) {
    std::vector<std::size_t> starts;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        starts.push_back(static_cast<std::size_t>(i));
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0)
            return std::nullopt;
    }
    starts.push_back(text.size());
    return starts;
}

// A trigram of the phrases and how many sampled rows hold it.
struct Trigram {
    std::string quoted;
    std::string folded;
    std::size_t phrase;
    std::size_t rows = 0;
    std::size_t lastRow = std::numeric_limits<std::size_t>::max();
};

// Which byte strings may be trigrams of the phrases: a bit per hash of a
// string's first bytes and length. Most of a sampled text's trigrams are
// turned away by one bit, where a lookup in the table of trigrams hashes
// each of them in full.
class TrigramFilter {
public:
    void add(std::string_view trigram) {
        m_bits[slot(trigram) / 64] |= std::uint64_t{1} << (slot(trigram) % 64);
    }
    bool mayHold(std::string_view trigram) const {
        return (m_bits[slot(trigram) / 64] >> (slot(trigram) % 64)) & 1;
    }

private:
    static constexpr std::size_t slots = 1 << 14;
    static std::size_t slot(std::string_view trigram) {
        std::uint64_t key = trigram.size();
        for (std::size_t i = 0; i < std::min<std::size_t>(trigram.size(), 7); ++i)
            key |= static_cast<std::uint64_t>(static_cast<unsigned char>(trigram[i])) << (8 * (i + 1));
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 50) % slots;
    }
    std::uint64_t m_bits[slots / 64] = {};
};

// Counts, for each trigram, whether the text holds it. Letter case is
// folded in ASCII only: the counts only rank the trigrams.
void countIn(std::string_view text, std::size_t row, const TrigramFilter& filter,
             std::unordered_map<std::string_view, Trigram*>& trigrams, std::string& buffer) {
    buffer.assign(text);
    std::transform(buffer.begin(), buffer.end(), buffer.begin(), asciiFolded);
    // Three characters from each lead byte on; broken sequences only blur
    // the count.
    std::size_t starts[4] = {};
    std::size_t seen = 0;
    for (std::size_t i = 0; i <= buffer.size(); ++i) {
        if (i < buffer.size() && (static_cast<unsigned char>(buffer[i]) & 0xC0) == 0x80)
            continue;
        starts[seen % 4] = i;
        if (++seen < 4)
            continue;
        const auto from = starts[(seen - 4) % 4];
        const auto trigram = std::string_view(buffer).substr(from, i - from);
        if (!filter.mayHold(trigram))
            continue;
        const auto found = trigrams.find(trigram);
        if (found != trigrams.end() && found->second->lastRow != row) {
            found->second->lastRow = row;
            ++found->second->rows;
        }
    }
}

} // namespace

MatchStream::Sieve MatchStream::sieveFor(SqliteConnection& connection,
                                         const std::vector<std::string>& phrases, std::int64_t lowest,
                                         std::int64_t highest) {
    std::vector<Trigram> trigrams;
    for (std::size_t phrase = 0; phrase < phrases.size(); ++phrase) {
        const auto piece = std::string_view(phrases[phrase]).substr(1, phrases[phrase].size() - 2);
        const auto starts = characterStarts(piece);
        if (!starts)
            continue;
        for (std::size_t i = 0; i + 3 < starts->size(); ++i) {
            const auto trigram = piece.substr((*starts)[i], (*starts)[i + 3] - (*starts)[i]);
            trigrams.push_back({'"' + std::string(trigram) + '"', asciiLower(std::string(trigram)), phrase});
        }
    }
    // The first of equal trigrams stands for all.
    std::unordered_map<std::string_view, Trigram*> byText;
    std::vector<Trigram*> distinct;
    for (auto& trigram : trigrams)
        if (byText.emplace(trigram.folded, &trigram).second)
            distinct.push_back(&trigram);
    Sieve sieve;
    sieve.rarestPhrasesFirst.resize(phrases.size());
    for (std::size_t phrase = 0; phrase < phrases.size(); ++phrase)
        sieve.rarestPhrasesFirst[phrase] = phrase;
    if (distinct.empty())
        return sieve;

    const auto sample = connection.cachedStatement(CaptureQueries::sampledText);
    SqliteStatement& read = *sample;
    const auto span = static_cast<std::uint64_t>(highest) - static_cast<std::uint64_t>(lowest);
    auto filter = std::make_unique<TrigramFilter>();
    for (const auto* trigram : distinct)
        filter->add(trigram->folded);
    std::string buffer;
    for (std::size_t row = 0; row < sampledRows; ++row) {
        // The middle of each of equal stretches of ids.
        const auto offset = span / (2 * sampledRows) * (2 * row + 1);
        read.reset();
        read.bind(1, static_cast<std::int64_t>(static_cast<std::uint64_t>(lowest) + offset));
        if (!read.step())
            continue;
        for (const int column : {0, 1})
            countIn(read.columnText(column), row, *filter, byText, buffer);
    }

    // How many sampled rows hold the rarest trigram of each phrase.
    std::vector<std::size_t> phraseRows(phrases.size(), 0);
    std::vector<bool> counted(phrases.size(), false);
    for (const auto& trigram : trigrams) {
        const auto rows = byText.at(trigram.folded)->rows;
        auto& least = phraseRows[trigram.phrase];
        least = counted[trigram.phrase] ? std::min(least, rows) : rows;
        counted[trigram.phrase] = true;
    }
    std::stable_sort(sieve.rarestPhrasesFirst.begin(), sieve.rarestPhrasesFirst.end(),
                     [&](std::size_t a, std::size_t b) { return phraseRows[a] < phraseRows[b]; });

    // The rarest first; of two phrases' trigrams that are as rare, one of
    // each phrase before a second of any, since the trigrams of one word
    // are mostly in the same rows.
    std::stable_sort(distinct.begin(), distinct.end(),
                     [](const Trigram* a, const Trigram* b) { return a->rows < b->rows; });
    std::vector<bool> phraseUsed(phrases.size(), false);
    std::vector<bool> taken(distinct.size(), false);
    for (const bool secondOfAPhrase : {false, true})
        for (std::size_t i = 0; i < distinct.size() && sieve.trigrams.size() < sieveTrigrams; ++i) {
            if (taken[i] || (!secondOfAPhrase && phraseUsed[distinct[i]->phrase]))
                continue;
            taken[i] = true;
            phraseUsed[distinct[i]->phrase] = true;
            sieve.trigrams.push_back(distinct[i]->quoted);
        }
    return sieve;
}

MatchStream::MatchStream(SqliteConnection& connection, const std::vector<std::string>& phrases)
    : m_connection(&connection) {
    for (std::size_t first = 0; first < phrases.size(); first += phrasesPerQuery) {
        std::string match;
        for (std::size_t i = first; i < std::min(phrases.size(), first + phrasesPerQuery); ++i)
            match += (match.empty() ? "" : " ") + phrases[i];
        m_matches.push_back(std::move(match));
    }
    m_done = m_matches.empty();
    if (m_matches.size() < 2)
        return;
    std::int64_t lowest = 0;
    std::int64_t highest = 0;
    {
        const auto use = connection.cachedStatement(CaptureQueries::rowIDBounds);
        SqliteStatement& bounds = *use;
        if (bounds.step()) {
            lowest = bounds.columnInt64(0);
            highest = bounds.columnInt64(1);
        }
    }
    m_middleID = lowest + static_cast<std::int64_t>(
                              (static_cast<std::uint64_t>(highest) - static_cast<std::uint64_t>(lowest)) / 2);
    const auto sieve = sieveFor(connection, phrases, lowest, highest);
    std::string match;
    for (const auto& trigram : sieve.trigrams)
        match += (match.empty() ? "" : " ") + trigram;
    if (match.empty())
        return;
    std::vector<std::int64_t> sieved;
    {
        const auto use = connection.cachedStatement(CaptureQueries::sievedRows);
        SqliteStatement& statement = *use;
        statement.bind(1, std::string_view(match));
        statement.bind(2, static_cast<std::int64_t>(rowsAskedAbout) + 1);
        while (statement.step())
            sieved.push_back(statement.columnInt64(0));
    }
    if (sieved.size() <= rowsAskedAbout) {
        m_sieved = std::move(sieved);
        m_phrases = phrases;
        m_phrasesToAsk = sieve.rarestPhrasesFirst;
        m_rowPhrases = std::make_unique<RowPhrases>(connection, phrases);
        // The text decides at less cost than the index: its phrases first.
        std::stable_partition(m_phrasesToAsk.begin(), m_phrasesToAsk.end(),
                              [&](std::size_t phrase) { return m_rowPhrases->decides(phrase); });
    }
}

bool MatchStream::rowMatches(std::int64_t id) {
    const bool textRead = m_rowPhrases->read(id);
    const auto askIndex = [&](std::size_t phrase) {
        if (!m_rowFromOldest) {
            m_rowFromOldest = m_connection->prepare(CaptureQueries::matchesRowFromOldest);
            m_rowFromNewest = m_connection->prepare(CaptureQueries::matchesRowFromNewest);
        }
        // The index seeks each list from the end nearer the row.
        auto& rowMatch = id < m_middleID ? *m_rowFromOldest : *m_rowFromNewest;
        rowMatch.reset();
        rowMatch.bind(1, std::string_view(m_phrases[phrase]));
        rowMatch.bind(2, id);
        return rowMatch.step();
    };
    const auto missing =
        std::find_if_not(m_phrasesToAsk.begin(), m_phrasesToAsk.end(), [&](std::size_t phrase) {
            return textRead && m_rowPhrases->decides(phrase) ? m_rowPhrases->holds(phrase) : askIndex(phrase);
        });
    if (missing == m_phrasesToAsk.end())
        return true;
    // The rows that pass a sieve are mostly captures of one screen, and
    // what one of them lacks the next mostly lacks too; the phrases the
    // text decides stay ahead of the others.
    const auto decided = m_rowPhrases->decides(*missing);
    const auto first =
        decided ? m_phrasesToAsk.begin()
                : std::find_if_not(m_phrasesToAsk.begin(), m_phrasesToAsk.end(),
                                   [&](std::size_t phrase) { return m_rowPhrases->decides(phrase); });
    std::rotate(first, missing, missing + 1);
    return false;
}

std::optional<std::int64_t> MatchStream::nextOfTheSieved() {
    while (!m_sieved->empty()) {
        const auto id = m_sieved->back();
        m_sieved->pop_back();
        if (rowMatches(id))
            return id;
    }
    m_done = true;
    return std::nullopt;
}

std::optional<std::int64_t> MatchStream::next() {
    if (m_done)
        return std::nullopt;
    if (m_sieved)
        return nextOfTheSieved();
    // A paste the sieve serves never asks its groups: a statement of the
    // index costs as much to prepare as a sieve's row to check.
    if (m_groups.empty())
        for (const auto& match : m_matches) {
            auto statement = m_connection->prepare(CaptureQueries::matchesNewestFirst);
            statement.bind(1, std::string_view(match));
            statement.bind(2, std::numeric_limits<std::int64_t>::max());
            m_groups.push_back(std::move(statement));
        }
    // Every group steps past the id given last; then each steps down to the
    // highest id the others can still give, until all stand on one id.
    std::vector<std::int64_t> heads(m_groups.size());
    const auto advance = [&](std::size_t group) {
        if (!m_groups[group].step()) {
            m_done = true;
            return false;
        }
        heads[group] = m_groups[group].columnInt64(0);
        return true;
    };
    for (std::size_t group = 0; group < m_groups.size(); ++group)
        if (!advance(group))
            return std::nullopt;
    // A group far above the others starts again at their id rather than
    // stepping over every id between: the engine finds it from its indexes.
    const auto seek = [&](std::size_t group, std::int64_t target) {
        auto& statement = m_groups[group];
        statement.reset();
        statement.bind(1, std::string_view(m_matches[group]));
        statement.bind(2, target);
        return advance(group);
    };
    for (;;) {
        const auto target = *std::min_element(heads.begin(), heads.end());
        bool agreed = true;
        for (std::size_t group = 0; group < m_groups.size(); ++group) {
            for (int steps = 0; heads[group] > target; ++steps)
                if (!(steps < stepsBeforeSeek ? advance(group) : seek(group, target)))
                    return std::nullopt;
            agreed = agreed && heads[group] == target;
        }
        if (agreed)
            return target;
    }
}

std::vector<std::string> MatchStream::essentialPieces(const std::vector<std::string>& pieces) {
    // Of equal pieces the first stays; a paste repeats its words, and each
    // piece is then compared with the distinct ones only.
    std::vector<std::size_t> distinct;
    std::vector<std::string> folded;
    std::unordered_set<std::string> seen;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        auto piece = asciiLower(pieces[i]);
        if (!seen.insert(piece).second)
            continue;
        distinct.push_back(i);
        folded.push_back(std::move(piece));
    }
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        bool implied = false;
        for (std::size_t j = 0; j < distinct.size() && !implied; ++j)
            implied = folded[j].size() > folded[i].size() && folded[j].find(folded[i]) != std::string::npos;
        if (!implied)
            kept.push_back(pieces[distinct[i]]);
    }
    return kept;
}

} // namespace vantorel
