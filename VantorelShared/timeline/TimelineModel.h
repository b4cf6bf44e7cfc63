#pragma once

// The captures for a timeline query: the 100 most recent when the query is
// empty, the store's search results otherwise. Announces nothing; callers
// read the fields after each operation. No lock: use from one thread at a
// time (the store serialises its own work).

#include "VantorelShared/store/Capture.h"
#include "VantorelShared/store/DatabaseManaging.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorel {

class TimelineModel {
public:
    static constexpr std::int64_t recentLimit = 100;

    // Loads nothing.
    explicit TimelineModel(std::shared_ptr<DatabaseManaging> db);

    // captures becomes the most recent ones; query is kept. A store failure
    // leaves captures empty.
    void loadRecent();
    // Stores the query unchanged; the empty text loads the most recent
    // captures, any other text (blanks too) the store's search for it. A
    // store failure leaves captures empty.
    void update(std::string query);

    const std::vector<Capture>& captures() const { return m_captures; }
    const std::string& query() const { return m_query; }

private:
    void load(const std::optional<std::string>& query);

    std::shared_ptr<DatabaseManaging> m_db;
    std::vector<Capture> m_captures;
    std::string m_query;
};

} // namespace vantorel
