/*
 * Leases read-only connections, reusing idle ones first and opening new ones while the count stays
 * below capacity. An ending lease pushes its connection back and wakes one waiter.
 */
#include "VantorelShared/store/sqlite/ReaderPool.h"

namespace vantorel {

ReaderPool::ReaderPool(std::string path, std::size_t capacity, std::chrono::milliseconds busyTimeout)
    : m_path(std::move(path)), m_capacity(capacity), m_busyTimeout(busyTimeout) {
    m_idle.reserve(capacity);
}

ReaderPool::Lease ReaderPool::lease() {
    std::unique_lock lock(m_mutex);
    m_returned.wait(lock, [&] { return !m_idle.empty() || m_opened < m_capacity; });
    if (!m_idle.empty()) {
        auto connection = std::move(m_idle.back());
        m_idle.pop_back();
        return Lease(*this, std::move(connection));
    }
    // The slot is counted before the mutex is released, so leases opening at the same time cannot
    // pass capacity.
    ++m_opened;
    lock.unlock();
    try {
        // Opening reads the file, which may wait for a lock: not under the mutex.
        return Lease(*this,
                     std::make_unique<SqliteConnection>(m_path, SqliteOpenMode::ReadOnly, m_busyTimeout));
    } catch (...) {
        // A failed open frees its slot and wakes one waiter, which may then open one instead.
        lock.lock();
        --m_opened;
        m_returned.notify_one();
        throw;
    }
}

void ReaderPool::giveBack(std::unique_ptr<SqliteConnection> connection) noexcept {
    {
        std::lock_guard lock(m_mutex);
        m_idle.push_back(std::move(connection));
    }
    m_returned.notify_one();
}

} // namespace vantorel
