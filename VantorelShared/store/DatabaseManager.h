#pragma once

// The capture store on a SQLite file (or a private in-memory database).
//
// Owns one writer connection and, for a file, a pool of up to five
// read-only readers. Any thread may call any operation; each blocks its
// caller until done. Writes are serialised on the writer (a second write
// waits for the first) and each is one IMMEDIATE transaction: when another
// process holds the file's write lock it fails at once with SQLITE_BUSY.
// Reads run concurrently, each in one deferred transaction on a reader, and
// see the last committed state; a reader the engine reports busy waits up to
// 10 seconds. The in-memory database serves everything one call at a time.

#include "VantorelShared/store/DatabaseManaging.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel {

class SqliteConnection;
class ReaderPool;

class DatabaseManager final : public DatabaseManaging {
public:
    // With a path: opens (and creates when missing) the file, in WAL mode
    // with synchronous NORMAL; without: a private in-memory database. Then
    // applies the migrations. Throws StoreError.
    explicit DatabaseManager(std::optional<std::string> path);
    ~DatabaseManager() override;
    DatabaseManager(const DatabaseManager&) = delete;
    DatabaseManager& operator=(const DatabaseManager&) = delete;

    void insert(Capture& capture) override;
    std::vector<Capture> search(std::string_view query) override;
    SearchPage searchPage(std::string_view query, const std::optional<SearchCursor>& after,
                          std::int64_t limit) override;
    std::vector<Capture> fetchRecent(std::int64_t limit) override;
    void deleteOlderThan(double seconds) override;
    std::int64_t totalDiskSize(const std::filesystem::path& folder) override;
    std::unordered_set<std::string> fetchImagePaths() override;

    // The full-text query for a search text: each word (split at tabs and
    // Unicode space separators) stripped of the characters FTS5 would read as
    // syntax and wrapped in double quotes, joined by blanks. None when no
    // word is left.
    static std::optional<std::string> sanitizeFTSQuery(std::string_view query);

private:
    template <typename Work> auto read(Work&& work);
    template <typename Work> auto write(Work&& work);

    std::mutex m_writerMutex;
    std::unique_ptr<SqliteConnection> m_writer;
    // None for the in-memory database, whose reads use the writer.
    std::unique_ptr<ReaderPool> m_readers;
};

} // namespace vantorel
