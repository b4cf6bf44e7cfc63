#pragma once

// A capture store for the app's tests: a real in-memory store behind a
// journal of the calls the app makes, failing on demand.

#include "VantorelShared/store/DatabaseManager.h"
#include "VantorelShared/store/StoreError.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vantorel::test {

class JournaledStore final : public DatabaseManaging {
public:
    JournaledStore(
        std::shared_ptr<std::vector<std::string>> journal = std::make_shared<std::vector<std::string>>())
        : m_journal(std::move(journal)), m_store(std::nullopt) {}

    std::shared_ptr<std::vector<std::string>> journal() const { return m_journal; }
    // Every read from now on throws, as a store whose file went away would.
    std::atomic<bool> failing = false;

    // Shut: a search page waits until the gate opens again.
    void holdSearches(bool hold) {
        {
            const std::lock_guard lock(m_mutex);
            m_holdSearches = hold;
        }
        m_opened.notify_all();
    }

    void insert(Capture& capture) override { m_store.insert(capture); }
    std::vector<Capture> search(std::string_view query) override {
        note("search " + std::string(query));
        return m_store.search(query);
    }
    SearchPage searchPage(std::string_view query, const std::optional<SearchCursor>& after,
                          std::int64_t limit) override {
        note("searchPage " + std::string(query) + (after ? " after " + std::to_string(after->id) : "") +
             " limit " + std::to_string(limit));
        {
            std::unique_lock lock(m_mutex);
            m_opened.wait(lock, [this] { return !m_holdSearches; });
        }
        return m_store.searchPage(query, after, limit);
    }
    std::vector<Capture> fetchRecent(std::int64_t limit) override {
        note("fetchRecent " + std::to_string(limit));
        return m_store.fetchRecent(limit);
    }
    std::vector<std::string> deleteOlderThan(double seconds) override {
        return m_store.deleteOlderThan(seconds);
    }
    std::int64_t totalDiskSize(const std::filesystem::path& folder) override {
        return m_store.totalDiskSize(folder);
    }
    std::unordered_set<std::string> fetchImagePaths() override { return m_store.fetchImagePaths(); }

private:
    // Searches note from the app's search thread.
    void note(std::string entry) {
        {
            const std::lock_guard lock(m_mutex);
            m_journal->push_back(std::move(entry));
        }
        if (failing)
            throw StoreError(10, "disk I/O error");
    }

    std::shared_ptr<std::vector<std::string>> m_journal;
    DatabaseManager m_store;
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_holdSearches = false;
};

} // namespace vantorel::test
