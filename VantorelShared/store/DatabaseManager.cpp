#include "VantorelShared/store/DatabaseManager.h"

#include "VantorelShared/store/CaptureQueries.h"
#include "VantorelShared/store/CaptureRow.h"
#include "VantorelShared/store/CaptureSchema.h"
#include "VantorelShared/store/EncodingError.h"
#include "VantorelShared/store/MatchStream.h"
#include "VantorelShared/store/StoreError.h"
#include "VantorelShared/store/StoredDate.h"
#include "VantorelShared/store/sqlite/ReaderPool.h"
#include "VantorelShared/store/sqlite/SqliteConnection.h"
#include "VantorelShared/store/sqlite/TransactionGuard.h"
#include "VantorelShared/system/FileDescriptorIO.h"
#include "VantorelShared/text/QueryTerms.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <limits>
#include <set>
#include <sqlite3.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <type_traits>
#include <unistd.h>
#include <unordered_set>
#include <utility>

namespace vantorel {

namespace {

constexpr std::size_t readerCapacity = 5;
constexpr std::chrono::milliseconds readerBusyTimeout{10'000};

// The 11 characters that FTS5 would read as query syntax.
constexpr std::string_view ftsSyntaxCharacters = "\"*()+^-:{}!";

// Each word of the query without the characters FTS5 reads as syntax;
// words left empty are dropped.
std::vector<std::string> sanitizedPieces(std::string_view query) {
    std::vector<std::string> pieces;
    for (const auto term : splitQueryTerms(query)) {
        std::string piece;
        for (const char c : term)
            if (ftsSyntaxCharacters.find(c) == std::string_view::npos)
                piece += c;
        if (!piece.empty())
            pieces.push_back(std::move(piece));
    }
    return pieces;
}

// Each piece as a quoted phrase, joined by blanks: phrases that must all occur.
std::optional<std::string> joinPhrases(const std::vector<std::string>& pieces) {
    if (pieces.empty())
        return std::nullopt;
    std::string query;
    for (const auto& piece : pieces) {
        if (!query.empty())
            query += ' ';
        query += '"' + piece + '"';
    }
    return query;
}

// Characters as the trigram tokenizer counts them: UTF-8 sequences.
std::size_t characterCount(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::int64_t queryInteger(SqliteConnection& connection, std::string_view sql,
                          std::optional<std::string_view> argument) {
    const auto use = connection.cachedStatement(sql);
    SqliteStatement& statement = *use;
    if (argument)
        statement.bind(1, *argument);
    return statement.step() ? statement.columnInt64(0) : 0;
}

std::vector<Capture> readCaptures(SqliteStatement& statement, std::size_t expected = 0) {
    const CaptureRow row(statement);
    std::vector<Capture> captures;
    captures.reserve(expected);
    while (statement.step())
        captures.push_back(row.read(statement));
    return captures;
}

// Makes the file readable and writable by the user only: creates it so when
// `create` and it is missing, and narrows a file of the user's that is
// wider. Errors are left to the open that follows (a missing folder, say).
// An existing file is never opened here: closing any descriptor of a file
// drops every lock this process holds on it, SQLite's included, and another
// process that then finds the shared-memory file unlocked resets it under
// this one's mapping.
void keepStoreFilePrivate(const std::string& path, bool create) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        if (create && errno == ENOENT) {
            const FileDescriptor created(
                ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        }
        return;
    }
    if (S_ISREG(status.st_mode) && (status.st_mode & 07777) != 0600 && status.st_uid == ::geteuid())
        ::fchmodat(AT_FDCWD, path.c_str(), 0600, AT_SYMLINK_NOFOLLOW);
}

// Switching a file in rollback mode to WAL needs it to itself. While the
// other program writes to such a file (both programs opening a fresh store
// at login), the engine fails the switch at once instead of calling the busy
// handler, which would deadlock there; so it is tried again until `wait` is
// over.
void switchToWriteAheadLog(SqliteConnection& writer, const std::string& path,
                           std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        try {
            auto journalMode = writer.prepare("PRAGMA journal_mode = WAL");
            if (!journalMode.step() || journalMode.columnText(0) != "wal")
                throw StoreError(SQLITE_ERROR, "could not activate WAL Mode at path: " + path);
            return;
        } catch (const StoreError& error) {
            if (error.primaryCode() != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline)
                throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void activateWriteAheadLog(SqliteConnection& writer, const std::string& path,
                           std::chrono::milliseconds wait) {
    switchToWriteAheadLog(writer, path, wait);
    writer.execute("PRAGMA synchronous = NORMAL");

    // A read-only reader cannot create the log; it has to exist before the
    // first one opens. A write that leaves the schema as it was makes it.
    std::error_code error;
    const auto logSize = std::filesystem::file_size(path + "-wal", error);
    if (error || logSize == 0)
        writer.execute("SAVEPOINT vantorelCreateLog;\n"
                       "CREATE TABLE vantorelCreateLog(x);\n"
                       "DROP TABLE vantorelCreateLog;\n"
                       "RELEASE SAVEPOINT vantorelCreateLog;");
}

} // namespace

DatabaseManager::DatabaseManager(std::optional<std::string> path, StoreLockWaits waits)
    : m_path(std::move(path)), m_waits(waits) {
    if (m_path)
        open();
    else {
        m_writer = std::make_unique<SqliteConnection>(SqliteConnection::inMemory());
        CaptureSchema::migrator().migrate(*m_writer);
    }
}

void DatabaseManager::open() {
    const std::string& path = *m_path;
    // SQLite gives the log and the shared-memory file the mode of the
    // database file, so a private database file keeps all three private;
    // companions left wider by an older installation are narrowed too.
    keepStoreFilePrivate(path, /*create=*/true);
    for (const char* companion : {"-wal", "-shm"})
        keepStoreFilePrivate(path + companion, /*create=*/false);
    auto writer = std::make_unique<SqliteConnection>(path, SqliteOpenMode::ReadWriteCreate, m_waits.open);
    struct stat opened {};
    if (::stat(path.c_str(), &opened) == 0)
        m_openFile = {opened.st_dev, opened.st_ino};
    activateWriteAheadLog(*writer, path, m_waits.open);
    if (::stat((path + "-wal").c_str(), &opened) == 0)
        m_openLog = {opened.st_dev, opened.st_ino};
    auto readers = std::make_shared<ReaderPool>(path, readerCapacity, readerBusyTimeout);
    CaptureSchema::migrator().migrate(*writer);
    writer->setBusyTimeout(m_waits.write);
    m_writer = std::move(writer);
    std::lock_guard lock(m_readersMutex);
    m_readers = std::move(readers);
}

bool DatabaseManager::reopenIfReplaced() {
    if (!m_path)
        return false;
    std::lock_guard lock(m_writerMutex);
    struct stat current {};
    const bool removed = ::stat(m_path->c_str(), &current) != 0;
    if (removed && errno != ENOENT)
        return false; // nothing can be told; the store stays as it is
    if (!removed && m_writer && std::pair{current.st_dev, current.st_ino} == m_openFile)
        return false;

    // The old connections go first: the last one to close checkpoints its
    // log into the file it had open and removes the log and the
    // shared-memory file by name. When the log at the path is another one
    // (the other program opened a new store there already), they are that
    // store's and stay. A read in progress keeps its own pool until it ends.
    {
        std::lock_guard readersLock(m_readersMutex);
        m_readers.reset();
    }
    if (m_writer) {
        struct stat log {};
        if (::stat((*m_path + "-wal").c_str(), &log) != 0 || std::pair{log.st_dev, log.st_ino} != m_openLog) {
            int keep = 1;
            ::sqlite3_file_control(m_writer->handle(), "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
        }
    }
    m_writer.reset();
    // A log still at the path that is the old store's (another connection
    // to it, here or in the other program, kept it), or any log with the
    // store removed, would have the new store take its pages for its own.
    struct stat log {};
    const bool oldLog =
        ::stat((*m_path + "-wal").c_str(), &log) == 0 && std::pair{log.st_dev, log.st_ino} == m_openLog;
    if (removed || oldLog)
        for (const char* companion : {"-wal", "-shm"})
            ::unlink((*m_path + companion).c_str());
    open();
    return true;
}
DatabaseManager::~DatabaseManager() = default;

namespace {

// Runs `work` in one transaction of `kind` that commits when it returns and
// rolls back when it throws.
template <typename Work> auto inTransaction(SqliteConnection& connection, TransactionKind kind, Work&& work) {
    TransactionGuard transaction(connection, kind);
    if constexpr (std::is_void_v<std::invoke_result_t<Work&, SqliteConnection&>>) {
        work(connection);
        transaction.commit();
    } else {
        auto result = work(connection);
        transaction.commit();
        return result;
    }
}

} // namespace

template <typename Work> auto DatabaseManager::read(Work&& work) {
    if (!m_path) {
        std::lock_guard lock(m_writerMutex);
        return inTransaction(*m_writer, TransactionKind::Deferred, work);
    }
    std::shared_ptr<ReaderPool> readers;
    {
        std::lock_guard lock(m_readersMutex);
        readers = m_readers;
    }
    if (!readers)
        throw StoreError(SQLITE_CANTOPEN, "the store could not be opened again at path: " + *m_path);
    auto lease = readers->lease();
    return inTransaction(lease.connection(), TransactionKind::Deferred, work);
}

template <typename Work> auto DatabaseManager::write(Work&& work) {
    std::lock_guard lock(m_writerMutex);
    if (!m_writer)
        throw StoreError(SQLITE_CANTOPEN, "the store could not be opened again at path: " + *m_path);
    return inTransaction(*m_writer, TransactionKind::Immediate, work);
}

void DatabaseManager::insert(Capture& capture) {
    const auto rowID = write([&](SqliteConnection& connection) {
        const auto use = connection.cachedStatement(CaptureRow::insertStatement);
        SqliteStatement& statement = *use;
        CaptureRow::bind(statement, capture);
        statement.run();
        return connection.lastInsertRowID();
    });
    capture.didInsert(rowID);
}

std::optional<std::string> DatabaseManager::sanitizeFTSQuery(std::string_view query) {
    return joinPhrases(sanitizedPieces(query));
}

namespace {

// The phrases of a search text for the full-text index, none implied by
// another; empty when the search finds nothing without asking the index.
std::vector<std::string> usablePhrases(std::string_view query) {
    const auto pieces = sanitizedPieces(query);
    // A piece of fewer than three characters has no trigram: this engine
    // would drop it from the query and match on the other pieces alone,
    // where it must make the whole search find nothing.
    if (std::any_of(pieces.begin(), pieces.end(),
                    [](const std::string& piece) { return characterCount(piece) < 3; }))
        return {};
    std::vector<std::string> phrases;
    for (const auto& piece : MatchStream::essentialPieces(pieces))
        phrases.push_back('"' + piece + '"');
    return phrases;
}

std::string joined(const std::vector<std::string>& phrases) {
    std::string match;
    for (const auto& phrase : phrases)
        match += (match.empty() ? "" : " ") + phrase;
    return match;
}

// How many rows match, and whether that is enough of the table for the walk
// of the capturedAt index to beat sorting the matches. None when nothing
// matches.
std::optional<bool> chooseTimeIndexWalk(SqliteConnection& connection, const std::string& match,
                                        std::int64_t& matches) {
    matches = queryInteger(connection, CaptureQueries::matchCount, match);
    if (matches == 0)
        return std::nullopt;
    const auto rows = queryInteger(connection, CaptureQueries::rowIDSpan, std::nullopt);
    return matches * CaptureQueries::manyMatchesPerRow >= rows;
}

// The rows of the listed ids after the cursor, sorted, at most `limit` (-1
// for all).
std::vector<Capture> listedRows(SqliteConnection& connection, const std::vector<std::int64_t>& ids,
                                const std::optional<SearchCursor>& after, std::int64_t limit,
                                std::optional<SearchCursor>* last = nullptr) {
    std::string list = "[";
    for (const auto id : ids)
        list += (list.size() > 1 ? "," : "") + std::to_string(id);
    list += ']';
    const auto use = connection.cachedStatement(CaptureQueries::listedPage);
    SqliteStatement& statement = *use;
    statement.bind(1, std::string_view(list));
    statement.bind(2, std::string_view(after ? after->capturedAt : std::string()));
    statement.bind(3, after ? after->id : std::int64_t{0});
    statement.bind(4, limit);
    const CaptureRow row(statement);
    std::vector<Capture> captures;
    while (statement.step()) {
        captures.push_back(row.read(statement));
        // The key exactly as stored, so that the next page starts right
        // after this row whatever reading the time rounds.
        if (last)
            *last = SearchCursor{std::string(statement.columnText(row.capturedAtColumn())),
                                 *captures.back().id, false};
    }
    return captures;
}

std::vector<std::int64_t> remainingIDs(MatchStream& stream, std::vector<std::int64_t> ids = {}) {
    while (const auto id = stream.next())
        ids.push_back(*id);
    return ids;
}

// The page from the walk of the capturedAt index beside the matching ids;
// none when the walk gives up (the matches are few) and the page is to come
// from the list of matches, which `seen` then starts.
std::optional<SearchPage> walkedPage(SqliteConnection& connection, MatchStream& stream,
                                     const std::optional<SearchCursor>& after, std::int64_t limit,
                                     std::vector<std::int64_t>& seen) {
    const auto use =
        connection.cachedStatement(after ? CaptureQueries::timeWalkAfter : CaptureQueries::timeWalk);
    SqliteStatement& walk = *use;
    if (after) {
        walk.bind(1, std::string_view(after->capturedAt));
        walk.bind(2, after->id);
    }
    std::unordered_set<std::int64_t> matching;
    auto lowest = std::numeric_limits<std::int64_t>::max();
    bool allRead = false;
    std::vector<std::int64_t> ids;
    SearchCursor last;
    const auto bound = limit > std::numeric_limits<std::int64_t>::max() / CaptureQueries::walkRowsPerPageRow
                           ? std::numeric_limits<std::int64_t>::max()
                           : limit * CaptureQueries::walkRowsPerPageRow;
    for (std::int64_t walked = 0; walk.step(); ++walked) {
        const auto id = walk.columnInt64(1);
        while (!allRead && lowest > id) {
            const auto match = stream.next();
            allRead = !match;
            if (match) {
                matching.insert(*match);
                seen.push_back(*match);
                lowest = *match;
            }
        }
        // Once every match is known the list serves the page as cheaply,
        // however far the walk would have to go.
        if (walked >= bound || (allRead && static_cast<std::int64_t>(ids.size()) < limit &&
                                static_cast<std::int64_t>(matching.size()) <= bound))
            return std::nullopt;
        if (matching.count(id) == 0)
            continue;
        ids.push_back(id);
        last = SearchCursor{std::string(walk.columnText(0)), id, true};
        if (static_cast<std::int64_t>(ids.size()) == limit)
            break;
    }
    SearchPage page;
    const auto byID = connection.cachedStatement(CaptureQueries::captureByID);
    SqliteStatement& read = *byID;
    const CaptureRow row(read);
    for (const auto id : ids) {
        read.bind(1, id);
        if (read.step())
            page.captures.push_back(row.read(read));
        read.reset();
    }
    if (static_cast<std::int64_t>(ids.size()) == limit)
        page.next = std::move(last);
    return page;
}

} // namespace

std::vector<Capture> DatabaseManager::search(std::string_view query) {
    const auto phrases = usablePhrases(query);
    if (phrases.empty())
        return {};
    return read([&](SqliteConnection& connection) {
        if (phrases.size() > MatchStream::phrasesPerQuery) {
            MatchStream stream(connection, phrases);
            return listedRows(connection, remainingIDs(stream), std::nullopt, -1);
        }
        const auto match = joined(phrases);
        std::int64_t matches = 0;
        const auto many = chooseTimeIndexWalk(connection, match, matches);
        if (!many)
            return std::vector<Capture>();
        const auto use =
            connection.cachedStatement(*many ? CaptureQueries::searchMany : CaptureQueries::searchFew);
        SqliteStatement& statement = *use;
        statement.bind(1, std::string_view(match));
        return readCaptures(statement, static_cast<std::size_t>(matches));
    });
}

SearchPage DatabaseManager::searchPage(std::string_view query, const std::optional<SearchCursor>& after,
                                       std::int64_t limit) {
    // A page of no rows is empty and leads nowhere.
    if (limit <= 0)
        return {};
    const auto phrases = usablePhrases(query);
    if (phrases.empty())
        return {};
    return read([&](SqliteConnection& connection) {
        MatchStream stream(connection, phrases);
        std::vector<std::int64_t> seen;
        if (!after || after->walksTimeIndex)
            if (auto page = walkedPage(connection, stream, after, limit, seen))
                return std::move(*page);
        // The matches are few: their rows sorted, after the cursor.
        SearchPage page;
        std::optional<SearchCursor> last;
        page.captures = listedRows(connection, remainingIDs(stream, std::move(seen)), after, limit, &last);
        if (static_cast<std::int64_t>(page.captures.size()) == limit)
            page.next = std::move(last);
        return page;
    });
}

std::vector<Capture> DatabaseManager::fetchRecent(std::int64_t limit) {
    // SQLite reads a negative LIMIT as no limit at all; "at most limit rows"
    // of a negative limit is none.
    if (limit <= 0)
        return {};
    return read([&](SqliteConnection& connection) {
        const auto use = connection.cachedStatement(CaptureQueries::recent);
        SqliteStatement& statement = *use;
        statement.bind(1, limit);
        return readCaptures(statement);
    });
}

std::vector<std::string> DatabaseManager::deleteOlderThan(double seconds) {
    const auto now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const auto cutoff = formatStoredDate(now - seconds);
    if (!cutoff)
        throw EncodingError("the cutoff of deleteOlderThan(" + std::to_string(seconds) +
                            "): not a point in time between the years 0000 and 9999");
    return write([&](SqliteConnection& connection) {
        const auto use = connection.cachedStatement(CaptureQueries::deleteOlderThan);
        SqliteStatement& statement = *use;
        statement.bind(1, std::string_view(*cutoff));
        std::vector<std::string> capturedImages;
        while (statement.step())
            if (statement.columnInt64(1) == 0)
                capturedImages.emplace_back(statement.columnText(0));
        return capturedImages;
    });
}

std::int64_t DatabaseManager::totalDiskSize(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::recursive_directory_iterator entry(folder, fs::directory_options::skip_permission_denied, error);
    std::int64_t total = 0;
    // An unchanged frame's image is a hard link to the one before it: a file
    // takes its room once however many names it has.
    std::set<std::pair<dev_t, ino_t>> counted;
    for (; !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
        // Links are counted as links, not followed: each file counts once.
        struct stat status {};
        if (::lstat(entry->path().c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        if (status.st_nlink > 1 && !counted.emplace(status.st_dev, status.st_ino).second)
            continue;
        total += static_cast<std::int64_t>(status.st_size);
    }
    return total;
}

std::unordered_set<std::string> DatabaseManager::fetchImagePaths() {
    return read([&](SqliteConnection& connection) {
        const auto use = connection.cachedStatement(CaptureQueries::imagePaths);
        SqliteStatement& statement = *use;
        std::unordered_set<std::string> paths;
        while (statement.step())
            paths.emplace(statement.columnText(0));
        return paths;
    });
}

} // namespace vantorel
