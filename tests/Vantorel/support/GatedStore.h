#pragma once

// A real store with gates in front of its disk walk and its inserts: a test
// holds them shut to see what the window shows while the work is under way,
// and counts how often each was asked for.

#include "VantorelShared/store/DatabaseManager.h"

#include <condition_variable>
#include <mutex>

namespace vantorel::test {

class GatedStore : public DatabaseManaging {
public:
    explicit GatedStore(std::optional<std::string> path = std::nullopt) : m_store(std::move(path)) {}

    // Shut: a walk or an insert waits until the gate opens again.
    void holdWalks(bool hold) { setGate(m_holdWalks, hold); }
    void holdInserts(bool hold) { setGate(m_holdInserts, hold); }
    int walks() const {
        std::lock_guard lock(m_mutex);
        return m_walks;
    }
    int walksWaiting() const {
        std::lock_guard lock(m_mutex);
        return m_walksWaiting;
    }
    DatabaseManager& store() { return m_store; }

    void insert(Capture& capture) override {
        waitAt(m_holdInserts, nullptr);
        m_store.insert(capture);
    }
    std::vector<Capture> search(std::string_view query) override { return m_store.search(query); }
    std::vector<Capture> fetchRecent(std::int64_t limit) override { return m_store.fetchRecent(limit); }
    std::vector<std::string> deleteOlderThan(double seconds) override {
        return m_store.deleteOlderThan(seconds);
    }
    std::int64_t totalDiskSize(const std::filesystem::path& folder) override {
        {
            std::lock_guard lock(m_mutex);
            ++m_walks;
        }
        waitAt(m_holdWalks, &m_walksWaiting);
        return m_store.totalDiskSize(folder);
    }
    std::unordered_set<std::string> fetchImagePaths() override { return m_store.fetchImagePaths(); }

private:
    void setGate(bool& gate, bool hold) {
        {
            std::lock_guard lock(m_mutex);
            gate = hold;
        }
        m_changed.notify_all();
    }
    void waitAt(const bool& gate, int* waiting) {
        std::unique_lock lock(m_mutex);
        if (waiting)
            ++*waiting;
        m_changed.wait(lock, [&] { return !gate; });
        if (waiting)
            --*waiting;
    }

    DatabaseManager m_store;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_holdWalks = false;
    bool m_holdInserts = false;
    int m_walks = 0;
    int m_walksWaiting = 0;
};

} // namespace vantorel::test
