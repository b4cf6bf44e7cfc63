#include "VantorelShared/TimelineModel.h"

#include <exception>
#include <utility>

namespace vantorel {

TimelineModel::TimelineModel(std::shared_ptr<DatabaseManaging> db) : m_db(std::move(db)) {}

void TimelineModel::loadRecent() {
    try {
        m_captures = m_db->fetchRecent(recentLimit);
    } catch (const std::exception&) {
        m_captures.clear();
    }
}

void TimelineModel::update(std::string query) {
    m_query = std::move(query);
    try {
        m_captures = m_query.empty() ? m_db->fetchRecent(recentLimit) : m_db->search(m_query);
    } catch (const std::exception&) {
        m_captures.clear();
    }
}

} // namespace vantorel
