#pragma once

// Read-only connections on one database file, opened when a read needs one
// and kept afterwards, at most `capacity` of them. A read asked for while
// all are busy waits for one to come back. Any thread may lease.

#include "VantorelShared/store/sqlite/SqliteConnection.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vantorel {

class ReaderPool {
public:
    ReaderPool(std::string path, std::size_t capacity, std::chrono::milliseconds busyTimeout);
    ReaderPool(const ReaderPool&) = delete;
    ReaderPool& operator=(const ReaderPool&) = delete;

    // A connection for the life of the lease, returned to the pool after.
    class Lease {
    public:
        Lease(ReaderPool& pool, std::unique_ptr<SqliteConnection> connection) noexcept
            : m_pool(pool), m_connection(std::move(connection)) {}
        ~Lease() { m_pool.giveBack(std::move(m_connection)); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        SqliteConnection& connection() const noexcept { return *m_connection; }

    private:
        ReaderPool& m_pool;
        std::unique_ptr<SqliteConnection> m_connection;
    };

    // Throws StoreError when a new connection cannot be opened.
    Lease lease();

private:
    void giveBack(std::unique_ptr<SqliteConnection> connection) noexcept;

    const std::string m_path;
    const std::size_t m_capacity;
    const std::chrono::milliseconds m_busyTimeout;
    std::mutex m_mutex;
    std::condition_variable m_returned;
    std::vector<std::unique_ptr<SqliteConnection>> m_idle;
    std::size_t m_opened = 0;
};

} // namespace vantorel
