// Two processes on one store file: the other program is a forked child that
// holds the file's write lock while this process uses its own manager.

#include "VantorelShared/store/CaptureSchema.h"
#include "VantorelShared/store/DatabaseManager.h"
#include "VantorelShared/store/StoreError.h"
#include "VantorelShared/store/sqlite/SqliteConnection.h"
#include "VantorelShared/store/sqlite/TransactionGuard.h"
#include "tests/support/CaptureFactory.h"
#include "tests/support/TemporaryDirectory.h"

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace vantorel;
using vantorel::test::makeCapture;
using Clock = std::chrono::steady_clock;

namespace {

// A child process that, once told to, begins an IMMEDIATE transaction on the
// file, runs `sql` in it and keeps it open until released; then rolls back.
// Fork it while this process has no connection open: a SQLite connection
// must not cross a fork.
class LockHolder {
public:
    LockHolder(const std::string& path, std::string sql) {
        if (::pipe(m_toChild) != 0 || ::pipe(m_toParent) != 0)
            throw std::runtime_error("pipe failed");
        m_pid = ::fork();
        if (m_pid < 0)
            throw std::runtime_error("fork failed");
        if (m_pid == 0)
            ::_exit(runChild(path, sql));
        ::close(m_toChild[0]);
        ::close(m_toParent[1]);
    }
    ~LockHolder() {
        if (m_pid > 0)
            release();
        ::close(m_toChild[1]);
        ::close(m_toParent[0]);
    }

    // True once the child holds the lock.
    bool lock() {
        send('g');
        char answer = 0;
        return ::read(m_toParent[0], &answer, 1) == 1 && answer == 'L';
    }
    // Lets the child roll back and end; its exit status (0 when all went well).
    int release() {
        send('r');
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    }

private:
    void send(char c) const {
        if (::write(m_toChild[1], &c, 1) != 1)
            throw std::runtime_error("write to child failed");
    }

    int runChild(const std::string& path, const std::string& sql) {
        ::close(m_toChild[1]);
        ::close(m_toParent[0]);
        char c = 0;
        if (::read(m_toChild[0], &c, 1) != 1)
            return 2;
        char answer = 'E';
        try {
            SqliteConnection connection(path, SqliteOpenMode::ReadWriteCreate);
            TransactionGuard transaction(connection, TransactionKind::Immediate);
            connection.execute(sql);
            answer = 'L';
            if (::write(m_toParent[1], &answer, 1) != 1)
                return 3;
            return ::read(m_toChild[0], &c, 1) == 1 ? 0 : 4;
        } catch (...) {
            return ::write(m_toParent[1], &answer, 1) == 1 ? 5 : 6;
        }
    }

    int m_toChild[2] = {-1, -1};
    int m_toParent[2] = {-1, -1};
    pid_t m_pid = -1;
};

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Generous against a loaded machine, far below the readers' 10-second wait.
constexpr double promptly = 2.0;

// Releases the other process's lock after `delay`, from a thread of its own.
std::thread releaseAfter(LockHolder& other, std::chrono::milliseconds delay) {
    return std::thread([&other, delay] {
        std::this_thread::sleep_for(delay);
        EXPECT_EQ(other.release(), 0);
    });
}

constexpr std::chrono::milliseconds briefHold{1'000};

} // namespace

TEST(DatabaseManagerProcessTest, WhileTheOtherProcessWritesWritesWaitForItAndReadsDoNot) {
    test::TemporaryDirectory folder;
    const std::string path = (folder / "captures.sqlite").string();
    {
        DatabaseManager first(path);
        Capture committed = makeCapture(100).image("committed words.jpg").text("committed words");
        first.insert(committed);
    }
    LockHolder other(path, "INSERT INTO captures (capturedAt, displayID, imagePath, ocrText) "
                           "VALUES ('2030-01-01 00:00:00.000', 9, 'uncommitted.jpg', 'uncommitted words')");
    DatabaseManager manager(path);
    ASSERT_TRUE(other.lock());

    auto start = Clock::now();
    const auto recent = manager.fetchRecent(50);
    const auto found = manager.search("words");
    EXPECT_LT(secondsSince(start), promptly);
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0].ocrText, "committed words");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].ocrText, "committed words");
    EXPECT_TRUE(manager.search(" - ").empty());
    EXPECT_EQ(manager.fetchImagePaths().size(), 1u);

    // A lock held briefly delays the insert instead of losing it.
    start = Clock::now();
    std::thread release = releaseAfter(other, briefHold);
    Capture delayed = makeCapture(200).image("delayed words.jpg").text("delayed words");
    EXPECT_NO_THROW(manager.insert(delayed));
    release.join();
    EXPECT_GE(secondsSince(start), 0.9);
    EXPECT_EQ(delayed.id, std::optional<std::int64_t>(2)); // the other process rolled its row back
    EXPECT_EQ(manager.fetchRecent(50).size(), 2u);
}

TEST(DatabaseManagerProcessTest, AWriteFailsWhenTheWaitForTheLockRunsOut) {
    test::TemporaryDirectory folder;
    const std::string path = (folder / "captures.sqlite").string();
    { DatabaseManager first(path); }
    LockHolder other(path, "");
    DatabaseManager manager(path, StoreLockWaits{.write = std::chrono::milliseconds(300)});
    ASSERT_TRUE(other.lock());

    Capture rejected = makeCapture(200).image("rejected words.jpg").text("rejected words");
    const auto start = Clock::now();
    try {
        manager.insert(rejected);
        ADD_FAILURE() << "insert succeeded while the other process held the write lock";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.primaryCode(), 5) << error.what(); // SQLITE_BUSY
        EXPECT_THAT(error.what(), testing::HasSubstr("BEGIN IMMEDIATE TRANSACTION"));
    }
    EXPECT_GE(secondsSince(start), 0.25);
    EXPECT_LT(secondsSince(start), promptly);
    EXPECT_EQ(rejected.id, std::nullopt);
    EXPECT_THROW(manager.deleteOlderThan(0), StoreError);

    EXPECT_EQ(other.release(), 0);
    EXPECT_TRUE(manager.fetchRecent(50).empty());
    manager.insert(rejected);
    EXPECT_EQ(rejected.id, std::optional<std::int64_t>(1));
}

TEST(DatabaseManagerProcessTest, OpeningWaitsForTheOtherProcessesWriteLockWithinItsBound) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> prepare;
    };
    const std::vector<Case> cases = {
        // Nothing there yet: both programs start on a fresh folder.
        {"no store", [](const std::string&) {}},
        // The log file is gone after the last connection closed: the open
        // has to write to create it.
        {"closed store", [](const std::string& path) { DatabaseManager manager(path); }},
        // The file lacks the capturedAt index.
        {"store before v3",
         [](const std::string& path) {
             SqliteConnection connection(path, SqliteOpenMode::ReadWriteCreate);
             connection.execute("PRAGMA journal_mode = WAL");
             CaptureSchema::migratorUpToV2().migrate(connection);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryDirectory folder;
        const std::string path = (folder / "captures.sqlite").string();
        c.prepare(path);
        {
            // Held for longer than this open waits: it fails, and says why.
            LockHolder other(path, "");
            ASSERT_TRUE(other.lock());
            const auto start = Clock::now();
            try {
                DatabaseManager manager(path, StoreLockWaits{.open = std::chrono::milliseconds(300)});
                ADD_FAILURE() << "opened while the other process held the write lock";
            } catch (const StoreError& error) {
                EXPECT_EQ(error.primaryCode(), 5) << error.what();
            }
            EXPECT_LT(secondsSince(start), promptly);
        }
        // Held briefly: the open waits and succeeds.
        LockHolder other(path, "");
        ASSERT_TRUE(other.lock());
        const auto start = Clock::now();
        std::thread release = releaseAfter(other, briefHold);
        std::unique_ptr<DatabaseManager> manager;
        EXPECT_NO_THROW(manager = std::make_unique<DatabaseManager>(path));
        release.join();
        EXPECT_GE(secondsSince(start), 0.9);
        if (manager) {
            EXPECT_TRUE(manager->fetchRecent(1).empty());
        }
    }
}

TEST(DatabaseManagerProcessTest, AnOpenStoreStaysKnownToOtherProcessesAsAUserOfItsSharedMemory) {
    test::TemporaryDirectory folder;
    const std::string path = (folder / "captures.sqlite").string();
    DatabaseManager manager(path);
    Capture capture = makeCapture(1).image("first.jpg").text("first");
    manager.insert(capture);
    // SQLite holds a lock on the shared-memory file for as long as a
    // connection uses it; a process that opens the store and finds no lock
    // there takes itself for the only user and resets the file under this
    // process's mapping (its next access then ends it with SIGBUS). Closing
    // any descriptor of the file drops the lock, so nothing may open it aside.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::open((path + "-shm").c_str(), O_RDWR | O_CLOEXEC);
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        ::_exit(fd >= 0 && ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "no lock on the shared-memory file";
}
