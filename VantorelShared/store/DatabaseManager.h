#pragma once

// The capture store on a SQLite file (or a private in-memory database).
//
// Owns one writer connection and, for a file, a pool of up to five
// read-only readers. Any thread may call any operation; each blocks its
// caller until done. Writes are serialised on the writer (a second write
// waits for the first) and each is one IMMEDIATE transaction. When the other
// program holds the file's write lock, a write waits for it (StoreLockWaits)
// and fails with SQLITE_BUSY only when the wait runs out; nothing is written
// then. Reads run concurrently, each in one deferred transaction on a reader,
// never wait for writers and see the last committed state; a reader the
// engine reports busy waits up to 10 seconds. The in-memory database serves
// everything one call at a time.
//
// The store's files (the database and its -wal and -shm companions) are
// readable by the user only: made so, and narrowed when an older
// installation left them wider.

#include "VantorelShared/store/DatabaseManaging.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>

namespace vantorel {

class SqliteConnection;
class ReaderPool;

// How long the writer waits for a write lock that the other program holds.
struct StoreLockWaits {
    // Opening: switching to WAL, making the log and migrating. At login both
    // programs open the file together; the other's open or a migration of a
    // large store takes seconds at most, and a lock held longer than this is
    // stuck, which the opening program reports rather than hangs on.
    std::chrono::milliseconds open{30'000};
    // Every write transaction afterwards. The other program's transactions
    // are short (one row of an archive import, one capture, a retention
    // pass), so a few seconds cover them many times over, while a write
    // never stalls the capture loop (at least 5 seconds between ticks) by
    // more than about one interval.
    std::chrono::milliseconds write{5'000};
};

class DatabaseManager final : public DatabaseManaging {
public:
    // With a path: opens (and creates when missing) the file, in WAL mode
    // with synchronous NORMAL; without: a private in-memory database. Then
    // applies the migrations. Throws StoreError.
    explicit DatabaseManager(std::optional<std::string> path, StoreLockWaits waits = {});
    ~DatabaseManager() override;
    DatabaseManager(const DatabaseManager&) = delete;
    DatabaseManager& operator=(const DatabaseManager&) = delete;

    void insert(Capture& capture) override;
    std::vector<Capture> search(std::string_view query) override;
    SearchPage searchPage(std::string_view query, const std::optional<SearchCursor>& after,
                          std::int64_t limit) override;
    std::vector<Capture> fetchRecent(std::int64_t limit) override;
    std::vector<std::string> deleteOlderThan(double seconds) override;
    std::int64_t totalDiskSize(const std::filesystem::path& folder) override;
    std::unordered_set<std::string> fetchImagePaths() override;
    bool reopenIfReplaced() override;

    // The full-text query for a search text: each word (split at tabs and
    // Unicode space separators) stripped of the characters FTS5 would read as
    // syntax and wrapped in double quotes, joined by blanks. None when no
    // word is left.
    static std::optional<std::string> sanitizeFTSQuery(std::string_view query);

private:
    template <typename Work> auto read(Work&& work);
    template <typename Work> auto write(Work&& work);
    // Opens the file at m_path, creating and migrating it as needed. Called
    // with m_writerMutex held or before any other thread uses the store.
    void open();

    // None for the in-memory database.
    const std::optional<std::string> m_path;
    const StoreLockWaits m_waits;
    // The device and inode of the file the connections have open.
    std::pair<dev_t, ino_t> m_openFile{};
    // The same of its write-ahead log.
    std::pair<dev_t, ino_t> m_openLog{};
    std::mutex m_writerMutex;
    // None after a reopening that failed: every call fails until one works.
    std::unique_ptr<SqliteConnection> m_writer;
    std::mutex m_readersMutex;
    // None for the in-memory database, whose reads use the writer. Each read
    // holds the pool it leased from, so that a reopening can replace it.
    std::shared_ptr<ReaderPool> m_readers;
};

} // namespace vantorel
