#include "VantorelShared/timeline/TimelineModel.h"

#include <exception>
#include <utility>

namespace vantorel {

TimelineModel::TimelineModel(std::shared_ptr<DatabaseManaging> db) : m_db(std::move(db)) {}

void TimelineModel::loadRecent() {
    load(std::nullopt);
}

void TimelineModel::update(std::string query) {
    m_query = std::move(query);
    load(m_query);
}

// The captures for a query, the most recent ones for none or an empty one;
// a failed store call leaves the list empty.
void TimelineModel::load(const std::optional<std::string>& query) {
    try {
        m_captures = !query || query->empty() ? m_db->fetchRecent(recentLimit) : m_db->search(*query);
    } catch (const std::exception&) {
        m_captures.clear();
    }
}

} // namespace vantorel
