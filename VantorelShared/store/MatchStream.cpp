#include "VantorelShared/store/MatchStream.h"

#include "VantorelShared/store/CaptureQueries.h"
#include "VantorelShared/store/sqlite/SqliteConnection.h"

#include <algorithm>
#include <limits>

namespace vantorel {

namespace {

// Stepping is cheaper than starting a full-text query again, for a while.
constexpr int stepsBeforeSeek = 16;

std::string asciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace

MatchStream::MatchStream(SqliteConnection& connection, const std::vector<std::string>& phrases) {
    for (std::size_t first = 0; first < phrases.size(); first += phrasesPerQuery) {
        std::string match;
        for (std::size_t i = first; i < std::min(phrases.size(), first + phrasesPerQuery); ++i)
            match += (match.empty() ? "" : " ") + phrases[i];
        auto statement = connection.prepare(CaptureQueries::matchesNewestFirst);
        statement.bind(1, std::string_view(match));
        m_matches.push_back(std::move(match));
        statement.bind(2, std::numeric_limits<std::int64_t>::max());
        m_groups.push_back(std::move(statement));
    }
    m_done = m_groups.empty();
}

std::optional<std::int64_t> MatchStream::next() {
    if (m_done)
        return std::nullopt;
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
    std::vector<std::string> folded;
    folded.reserve(pieces.size());
    for (const auto& piece : pieces)
        folded.push_back(asciiLower(piece));
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        bool implied = false;
        for (std::size_t j = 0; j < pieces.size() && !implied; ++j) {
            if (i == j)
                continue;
            // Of two equal pieces the first stays.
            implied = folded[j] == folded[i] ? j < i : folded[j].find(folded[i]) != std::string::npos;
        }
        if (!implied)
            kept.push_back(pieces[i]);
    }
    return kept;
}

} // namespace vantorel
