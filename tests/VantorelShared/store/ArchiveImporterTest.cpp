// The archive import against small archives that each test creates with the
// SQLite C API, into a real store file.

#include "VantorelShared/store/ArchiveImporter.h"

#include "VantorelShared/store/DatabaseManager.h"
#include "VantorelShared/store/DecodingError.h"
#include "VantorelShared/store/StoreError.h"
#include "tests/support/RawSqlite.h"
#include "tests/support/TemporaryDirectory.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <sqlite3.h>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <vector>

using vantorel::Capture;
using vantorel::DatabaseManager;
using vantorel::DatabaseManaging;
using vantorel::StoreError;
using vantorel::test::TemporaryDirectory;
namespace ArchiveImporter = vantorel::ArchiveImporter;

namespace {

using Progress = std::vector<std::pair<std::int64_t, std::int64_t>>;

// The archive's table, with columns the import does not read around the
// three it does.
constexpr const char* ocrTable = "CREATE TABLE ocrresults(id INTEGER PRIMARY KEY, imagetimestamp, imagepath, "
                                 "imagetext, appname TEXT);\n";

using Connection = vantorel::test::RawSqlite;

// Builds an archive in folder by running script; the import reads its text.sqlite, which several
// tests check by name.
void makeArchive(const std::filesystem::path& folder, const std::string& script) {
    vantorel::test::makeOrvendelArchive(folder, script);
}

// What one import did, as its caller and its callbacks saw it.
struct Outcome {
    // Set only when the future returns a count; stays empty when it throws.
    std::optional<std::int64_t> inserted;
    std::exception_ptr error;
    // Each pair is (done, total) in the order the progress callback was called.
    Progress progress;
    // Set if any callback, progress or completion, ran on the thread that started the import.
    bool ranOnCallerThread = false;
    // Tests expect exactly one completion call however the import ends.
    int completions = 0;
    std::optional<std::int64_t> completedWith;
    std::exception_ptr completionError;

    // Rethrows the stored error to read its what() text; an import that succeeded gives an empty
    // string.
    std::string errorText() const {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }
};

// Both callbacks write into outcome by reference, so it waits for the future before returning; the
// 30-second limit turns a hung import into a failed test, not a blocked run.
Outcome runImport(const std::filesystem::path& folder, std::shared_ptr<DatabaseManaging> db,
                  std::function<void(std::int64_t, std::int64_t)> alsoOnProgress = {}) {
    Outcome outcome;
    const auto caller = std::this_thread::get_id();
    auto future = ArchiveImporter::importFromOrvendel(
        folder, std::move(db),
        [&](std::int64_t done, std::int64_t total) {
            outcome.progress.emplace_back(done, total);
            // With |= a single call on the caller's thread is enough to mark it.
            outcome.ranOnCallerThread |= std::this_thread::get_id() == caller;
            if (alsoOnProgress)
                alsoOnProgress(done, total);
        },
        [&](std::int64_t inserted, std::exception_ptr error) {
            ++outcome.completions;
            outcome.ranOnCallerThread |= std::this_thread::get_id() == caller;
            outcome.completedWith = inserted;
            outcome.completionError = std::move(error);
        });
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
        throw std::runtime_error("the import did not end");
    try {
        // get() rethrows the import's error, which is kept here so its text can be compared.
        outcome.inserted = future.get();
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

// For n = 3 it gives {1,3}, {2,3}, {3,3}: one progress call per archive row with the same total.
Progress allRows(std::int64_t n) {
    Progress progress;
    for (std::int64_t i = 1; i <= n; ++i)
        progress.emplace_back(i, n);
    return progress;
}

// Whether this process holds the file open: the archive connection must be
// gone once an import has ended, however it ended.
bool holdsOpen(const std::filesystem::path& file) {
    // Made canonical so it compares equal to the absolute targets of the descriptor links.
    const auto wanted = std::filesystem::weakly_canonical(file);
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // Entries whose link cannot be read are skipped, not treated as a failure.
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        if (!error && target == wanted)
            return true;
    }
    return false;
}

// Keyed by image path, so a repeated path keeps only its first capture; 1000 is more than any test
// writes.
std::map<std::string, Capture> storedByPath(DatabaseManaging& db) {
    std::map<std::string, Capture> captures;
    for (auto& capture : db.fetchRecent(1000))
        captures.emplace(capture.imagePath, capture);
    return captures;
}

// A store whose every operation fails, counting the calls.
class FailingStore : public DatabaseManaging {
public:
    // Counts every call, since each one throws.
    int calls = 0;

    void insert(Capture&) override { fail(); }
    std::vector<Capture> search(std::string_view) override { fail(); }
    std::vector<Capture> fetchRecent(std::int64_t) override { fail(); }
    std::vector<std::string> deleteOlderThan(double) override { fail(); }
    std::int64_t totalDiskSize(const std::filesystem::path&) override { fail(); }
    std::unordered_set<std::string> fetchImagePaths() override { fail(); }

private:
    // Marked noreturn so the overrides that return values need no return statement.
    [[noreturn]] void fail() {
        ++calls;
        // Its message is what the failing-read test expects in full.
        throw StoreError(SQLITE_IOERR, "disk I/O error", "SELECT imagePath FROM captures");
    }
};

class ArchiveImporterTest : public ::testing::Test {
protected:
    // A short wait for the write lock: a test that holds it to make an
    // insert fail need not wait the store's real few seconds.
    std::shared_ptr<DatabaseManager> openStore() {
        // Each call opens captures.sqlite in the test folder, the same file the lock test opens
        // directly.
        return std::make_shared<DatabaseManager>(
            (m_folder / "captures.sqlite").string(),
            vantorel::StoreLockWaits{.write = std::chrono::milliseconds(100)});
    }
    std::string screenshots() const { return (m_archive / "screenshots").string(); }

    TemporaryDirectory m_folder;
    // Only a path; the archive exists once a test builds it.
    std::filesystem::path m_archive = m_folder / "OrvendelData";
};

} // namespace

// With an empty ocrresults table the FailingStore would throw on any call, so zero calls proves
// the import returns before it reads the store; no row means no progress call, yet completion
// still runs exactly once with zero.
TEST_F(ArchiveImporterTest, EmptyArchiveReturnsZeroWithoutTouchingTheStore) {
    makeArchive(m_archive, ocrTable);
    auto store = std::make_shared<FailingStore>();
    const auto outcome = runImport(m_archive, store);
    EXPECT_EQ(outcome.inserted, 0) << outcome.errorText();
    EXPECT_EQ(store->calls, 0);
    EXPECT_TRUE(outcome.progress.empty());
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_EQ(outcome.completedWith, 0);
    EXPECT_FALSE(outcome.completionError);
}

// The single row is never reached: the store read fails first, so no progress is reported and the
// error arrives both through the future and through the completion callback.
TEST_F(ArchiveImporterTest, FailingStoreReadEndsTheImportBeforeAnyRow) {
    makeArchive(m_archive,
                std::string(ocrTable) + "INSERT INTO ocrresults VALUES(1, '1', 'a.png', 'a', NULL);");
    auto store = std::make_shared<FailingStore>();
    const auto outcome = runImport(m_archive, store);
    EXPECT_FALSE(outcome.inserted);
    // The text is the StoreError that FailingStore throws, with its code, message and SQL, passed
    // through unchanged.
    EXPECT_EQ(outcome.errorText(),
              "SQLite error 10: disk I/O error - while executing `SELECT imagePath FROM captures`");
    EXPECT_EQ(store->calls, 1);
    EXPECT_TRUE(outcome.progress.empty());
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_TRUE(outcome.completionError);
}

// The rows cover a text timestamp with a fraction, numeric values in the path and text columns, a
// NULL timestamp with an empty text, and the same image path listed twice.
TEST_F(ArchiveImporterTest, ImportsEveryRowOnceAsArchivedCaptures) {
    makeArchive(m_archive,
                std::string(ocrTable) +
                    "INSERT INTO ocrresults VALUES(1, '1700000000.5', '2024/01/02/a.png', "
                    "'first text', 'Mail');\n"
                    "INSERT INTO ocrresults VALUES(2, 1700000100, 7, 42, NULL);\n"
                    "INSERT INTO ocrresults VALUES(3, NULL, '/b.png', '', NULL);\n"
                    "INSERT INTO ocrresults VALUES(4, '5', '2024/01/02/a.png', 'same image', NULL);\n");
    auto store = openStore();
    const auto first = runImport(m_archive, store);
    ASSERT_EQ(first.inserted, 4) << first.errorText();
    // Progress counts archive rows, not inserts, and the total is known from the first call on.
    EXPECT_EQ(first.progress, allRows(4));
    // No callback ran on the test's thread, so the import runs its work and callbacks elsewhere.
    EXPECT_FALSE(first.ranOnCallerThread);
    EXPECT_EQ(first.completions, 1);
    EXPECT_EQ(first.completedWith, 4);
    // The archive connection must be closed by the time the future is ready.
    EXPECT_FALSE(holdsOpen(m_archive / "text.sqlite"));

    const auto stored = store->fetchRecent(1000);
    ASSERT_EQ(stored.size(), 4u);
    std::multimap<std::string, Capture> byPath;
    for (const auto& capture : stored) {
        // Each imported capture is marked archived and carries no display, app or summary, even
        // for the row whose appname column holds Mail.
        EXPECT_TRUE(capture.isArchived);
        EXPECT_EQ(capture.displayID, 0u);
        EXPECT_FALSE(capture.appName);
        EXPECT_FALSE(capture.appBundle);
        EXPECT_FALSE(capture.aiSummary);
        byPath.emplace(capture.imagePath, capture);
    }
    // The one image listed twice gives two captures in the first run.
    EXPECT_EQ(byPath.count(screenshots() + "/2024/01/02/a.png"), 2u);
    // The integer 7 in imagepath and 42 in imagetext come back as the text "7" and "42".
    const auto& numeric = byPath.find(screenshots() + "/7")->second;
    EXPECT_EQ(numeric.capturedAt, 1700000100);
    EXPECT_EQ(numeric.ocrText, "42");
    // A leading slash stays beneath the screenshots folder; an empty text
    // is imported without text.
    const auto& untimed = byPath.find(screenshots() + "/b.png")->second;
    // A NULL timestamp becomes 0 seconds.
    EXPECT_EQ(untimed.capturedAt, 0);
    EXPECT_FALSE(untimed.ocrText);

    // A second run skips every row, the repeated image too.
    const auto second = runImport(m_archive, store);
    // Rows are matched by image path, so a path already stored is skipped; the duplicate that gave
    // two captures in the first run is skipped too, while progress still counts all four rows.
    EXPECT_EQ(second.inserted, 0) << second.errorText();
    EXPECT_EQ(second.progress, allRows(4));
    EXPECT_EQ(store->fetchRecent(1000).size(), 4u);
}

TEST_F(ArchiveImporterTest, ImagePathsNeverLeaveTheScreenshotsFolder) {
    struct Case {
        const char* imagepath;
        std::string stored; // beneath the screenshots folder
    };
    // The expected paths show ".." resolved against the path's own parts and stopped at the
    // screenshots folder, so "a/../../b.png" keeps only b.png and a bare ".." leaves the folder
    // itself.
    const std::vector<Case> cases = {
        {"../../../../etc/shadow", "/etc/shadow"},
        {"a/../../b.png", "/b.png"},
        {"a/b/../c.png", "/a/c.png"},
        {"a/./../b//c.png", "/b/c.png"},
        {"..", ""},
        // Without "..", the path is kept as the archive has it.
        {"a/./b//c.png", "/a/./b//c.png"},
        {"..a/b..", "/..a/b.."},
    };
    // Each row's timestamp is its case index, which later maps every stored capture back to its
    // case.
    std::string rows = ocrTable;
    for (std::size_t i = 0; i < cases.size(); ++i)
        rows += "INSERT INTO ocrresults VALUES(" + std::to_string(i + 1) + ", '" + std::to_string(i) +
                "', '" + cases[i].imagepath + "', 'text', NULL);\n";
    makeArchive(m_archive, rows);
    auto store = openStore();
    const auto outcome = runImport(m_archive, store);
    ASSERT_EQ(outcome.inserted, static_cast<std::int64_t>(cases.size())) << outcome.errorText();
    // Keyed by capturedAt, which is unique per row here because it is the case index.
    std::map<double, std::string> pathByTime;
    for (const auto& capture : store->fetchRecent(100))
        pathByTime[capture.capturedAt] = capture.imagePath;
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(pathByTime[static_cast<double>(i)], screenshots() + cases[i].stored) << cases[i].imagepath;
}

TEST_F(ArchiveImporterTest, ValuesAreReadThroughTheirTextForm) {
    struct Case {
        std::string timestamp; // SQL literal
        double seconds;
        std::string text = "'t'"; // SQL literal
        std::optional<std::string> ocrText = "t";
    };
    // A timestamp counts only when its whole text reads as a number: spaces, dates, commas, inf
    // and nan give 0, as do 1e300 and -1e12, while hex floats, a leading dot, a sign, an exponent
    // and 253402300799 are kept.
    const std::vector<Case> cases = {
        {"NULL", 0},
        {"''", 0},
        {"'2024-01-02'", 0},
        {"' 1700000000'", 0},
        {"'1700000000 '", 0},
        {"'17000abc'", 0},
        {"'1700000000.25'", 1700000000.25},
        {"1700000000", 1700000000},
        {"1700000000.75", 1700000000.75},
        {"'+1.5e3'", 1500},
        {"'-86400'", -86400},
        {"'0x1p4'", 16},
        {"'0X1A.8'", 26.5},
        {"'.5'", 0.5},
        {"'1,5'", 0},
        {"'inf'", 0},
        {"'nan'", 0},
        {"'1e300'", 0},
        {"'-1e12'", 0},
        {"'253402300799'", 253402300799},
        {"X'31'", 1}, // a blob through its bytes
        {"1", 1, "''", std::nullopt},
        {"1", 1, "'  '", "  "},
        {"1", 1, "1.5", "1.5"},
        {"1", 1, "'日本語 📷'", "日本語 📷"},
    };
    std::string script = ocrTable;
    // The id column is left out so SQLite assigns it; rows are found again by their rowN.png path.
    for (std::size_t i = 0; i < cases.size(); ++i)
        script += "INSERT INTO ocrresults(imagetimestamp, imagepath, imagetext) VALUES(" +
                  cases[i].timestamp + ", 'row" + std::to_string(i) + ".png', " + cases[i].text + ");\n";
    makeArchive(m_archive, script);
    auto store = openStore();
    const auto outcome = runImport(m_archive, store);
    ASSERT_EQ(outcome.inserted, static_cast<std::int64_t>(cases.size())) << outcome.errorText();
    const auto stored = storedByPath(*store);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto found = stored.find(screenshots() + "/row" + std::to_string(i) + ".png");
        ASSERT_NE(found, stored.end()) << i;
        // Compared exactly, since each expected value is an exact double.
        EXPECT_EQ(found->second.capturedAt, cases[i].seconds) << cases[i].timestamp;
        EXPECT_EQ(found->second.ocrText, cases[i].ocrText) << cases[i].text;
    }
}

TEST_F(ArchiveImporterTest, UnreadableArchivesImportNothing) {
    struct Case {
        std::string name;
        // Prepares the archive folder; what it returns is held during the import.
        std::function<std::shared_ptr<void>(const std::filesystem::path&)> prepare;
        std::string error;
    };
    // The NULL cases add this good row first; the store stays empty anyway, so a bad later row
    // fails the import before any row is written.
    const std::string oneRow = "INSERT INTO ocrresults VALUES(1, '1', 'a.png', 'a', NULL);\n";
    // Each case makes its own folder and the store is shared, so the empty check after each case
    // also shows that no earlier case wrote anything.
    const std::vector<Case> cases = {
        {"no text.sqlite",
         [](const std::filesystem::path& folder) {
             std::filesystem::create_directories(folder);
             return nullptr;
         },
         "No text.sqlite in {folder}"},
        {"text.sqlite a FIFO",
         [](const std::filesystem::path& folder) {
             std::filesystem::create_directories(folder);
             // Opening a FIFO for reading blocks until a writer appears, so the import has to
             // reject it by its file type before opening it.
             if (::mkfifo((folder / "text.sqlite").c_str(), 0600) != 0)
                 throw std::runtime_error("mkfifo failed");
             return nullptr;
         },
         "{folder}/text.sqlite is not a regular file"},
        {"text.sqlite a folder",
         [](const std::filesystem::path& folder) {
             std::filesystem::create_directories(folder / "text.sqlite");
             return nullptr;
         },
         "{folder}/text.sqlite is not a regular file"},
        {"not a database",
         [](const std::filesystem::path& folder) {
             std::filesystem::create_directories(folder);
             // 4096 bytes of x are not a SQLite header, so the first query on the archive fails.
             std::ofstream(folder / "text.sqlite") << std::string(4096, 'x');
             return nullptr;
         },
         "SQLite error 26: file is not a database - while executing `SELECT * FROM sqlite_master LIMIT 1`"},
        {"no table",
         [](const std::filesystem::path& folder) {
             makeArchive(folder, "CREATE TABLE other(x);");
             return nullptr;
         },
         "SQLite error 1: no such table: ocrresults - while executing `SELECT imagetimestamp, imagepath, "
         "imagetext FROM ocrresults`"},
        {"no column",
         [](const std::filesystem::path& folder) {
             makeArchive(folder, "CREATE TABLE ocrresults(imagetimestamp, imagepath);");
             return nullptr;
         },
         "SQLite error 1: no such column: imagetext - while executing `SELECT imagetimestamp, imagepath, "
         "imagetext FROM ocrresults`"},
        {"NULL imagepath",
         [&](const std::filesystem::path& folder) {
             // A NULL in imagepath is a decoding error, not a skipped row.
             makeArchive(folder,
                         ocrTable + oneRow + "INSERT INTO ocrresults VALUES(2, '2', NULL, 'b', NULL);");
             return nullptr;
         },
         "could not decode String from database value NULL in column \"imagepath\""},
        {"NULL imagetext",
         [&](const std::filesystem::path& folder) {
             makeArchive(folder,
                         ocrTable + oneRow + "INSERT INTO ocrresults VALUES(2, '2', 'b.png', NULL, NULL);");
             return nullptr;
         },
         "could not decode String from database value NULL in column \"imagetext\""},
        {"locked by another program",
         [&](const std::filesystem::path& folder) -> std::shared_ptr<void> {
             makeArchive(folder, ocrTable + oneRow);
             // This connection stays open for the whole import because the returned pointer is
             // held in held until the loop turns.
             auto holder = std::make_shared<Connection>(folder / "text.sqlite", SQLITE_OPEN_READWRITE);
             // The exclusive transaction is left open, so the importer's first query on the
             // archive finds it locked.
             holder->execute("BEGIN EXCLUSIVE; INSERT INTO ocrresults VALUES(9, '9', 'c.png', 'c', NULL);");
             return holder;
         },
         "SQLite error 5: database is locked - while executing `SELECT * FROM sqlite_master LIMIT 1`"},
    };
    auto store = openStore();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is named after the case, so the paths in the expected messages contain
        // spaces.
        const auto folder = m_folder / c.name;
        auto held = c.prepare(folder);
        const auto outcome = runImport(folder, store);
        EXPECT_FALSE(outcome.inserted);
        std::string error = c.error;
        // 8 is the length of "{folder}", which stands for the case's folder in the expected
        // message.
        if (const auto at = error.find("{folder}"); at != std::string::npos)
            error.replace(at, 8, folder.string());
        EXPECT_EQ(outcome.errorText(), error);
        EXPECT_TRUE(outcome.progress.empty());
        EXPECT_EQ(outcome.completions, 1);
        EXPECT_TRUE(outcome.completionError);
        // Ten is more than any case could have written, so an empty result means nothing was
        // written.
        EXPECT_TRUE(store->fetchRecent(10).empty());
        // Only the test's own lock holder may still have the archive open.
        EXPECT_EQ(holdsOpen(folder / "text.sqlite"), held != nullptr);
        if (c.name == "no text.sqlite") {
            // The import must not leave a text.sqlite behind when the folder has none.
            EXPECT_FALSE(std::filesystem::exists(folder / "text.sqlite"));
        }
    }
}

// The stop is asked for from the progress callback after the second row, so two rows are already
// written when the import ends.
TEST_F(ArchiveImporterTest, StopEndsTheImportKeepingTheRowsDoneAndALaterRunAddsTheRest) {
    makeArchive(m_archive, std::string(ocrTable) +
                               "INSERT INTO ocrresults VALUES(1, '1', 'a.png', 'a', NULL);\n"
                               "INSERT INTO ocrresults VALUES(2, '2', 'b.png', 'b', NULL);\n"
                               "INSERT INTO ocrresults VALUES(3, '3', 'c.png', 'c', NULL);\n"
                               "INSERT INTO ocrresults VALUES(4, '4', 'd.png', 'd', NULL);\n");
    auto store = openStore();
    std::stop_source stop;
    std::promise<std::int64_t> completed;
    auto future = ArchiveImporter::importFromOrvendel(
        m_archive, store,
        [&](std::int64_t done, std::int64_t) {
            // Progress for a row is reported after its insert, so stopping here keeps rows one and
            // two.
            if (done == 2)
                stop.request_stop();
        },
        [&](std::int64_t inserted, std::exception_ptr) { completed.set_value(inserted); }, stop.get_token());
    // A stop ends the future with ImportStopped, not a count.
    EXPECT_THROW(future.get(), ArchiveImporter::ImportStopped);
    // The completion callback gets 0 on a stop although two rows are stored.
    EXPECT_EQ(completed.get_future().get(), 0);
    EXPECT_EQ(storedByPath(*store).size(), 2u);

    const auto again = runImport(m_archive, store);
    // The later run skips the two stored paths and inserts only the two rows the stop cut off.
    EXPECT_EQ(again.inserted, 2);
    EXPECT_EQ(storedByPath(*store).size(), 4u);
}

TEST_F(ArchiveImporterTest, StopEndsAnImportOfAnEndlessView) {
    // The view counts upward without end, so reading or counting it never finishes on its own.
    makeArchive(m_archive,
                "CREATE VIEW ocrresults AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                "FROM n) SELECT i AS imagetimestamp, 'p' || i AS imagepath, 't' AS imagetext FROM n;");
    auto store = openStore();
    std::stop_source stop;
    // Empty callbacks are allowed; only the stop token is passed.
    auto future = ArchiveImporter::importFromOrvendel(m_archive, store, {}, {}, stop.get_token());
    // The stop is asked for right after the start, so the import can end only if the stop reaches
    // the query that is still running, not just a check between rows.
    stop.request_stop();
    EXPECT_THROW(future.get(), std::exception);
    // No row was written before the stop took effect.
    EXPECT_TRUE(store->fetchRecent(10).empty());
    EXPECT_FALSE(holdsOpen(m_archive / "text.sqlite"));
}

TEST_F(ArchiveImporterTest, FailedInsertKeepsEarlierRowsAndEndsTheImport) {
    makeArchive(m_archive, std::string(ocrTable) +
                               "INSERT INTO ocrresults VALUES(1, '1', 'a.png', 'a', NULL);\n"
                               "INSERT INTO ocrresults VALUES(2, '2', 'b.png', 'b', NULL);\n"
                               "INSERT INTO ocrresults VALUES(3, '3', 'c.png', 'c', NULL);\n");
    // The store's 100 millisecond wait for the write lock makes the blocked insert fail quickly.
    auto store = openStore();
    // The other program takes the store's write lock after the first row.
    std::unique_ptr<Connection> otherProgram;
    const auto failed = runImport(m_archive, store, [&](std::int64_t done, std::int64_t) {
        if (done == 1) {
            // A second connection to the store's file, opened from inside the first progress call,
            // so row two is the first insert to meet the lock.
            otherProgram = std::make_unique<Connection>(m_folder / "captures.sqlite", SQLITE_OPEN_READWRITE);
            // BEGIN IMMEDIATE takes the write lock at once and keeps it until the connection
            // closes.
            otherProgram->execute("BEGIN IMMEDIATE");
        }
    });
    EXPECT_FALSE(failed.inserted);
    // A prefix check, since the message goes on with the SQL that failed.
    EXPECT_EQ(failed.errorText().rfind("SQLite error 5: database is locked", 0), 0u) << failed.errorText();
    // The failing second row reports no progress, and the import stops at it rather than trying
    // row three.
    EXPECT_EQ(failed.progress, (Progress{{1, 3}}));
    EXPECT_EQ(failed.completions, 1);
    // Fails here if the progress callback never ran, which would leave no lock to release.
    ASSERT_TRUE(otherProgram);
    auto stored = storedByPath(*store);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.begin()->first, screenshots() + "/a.png");

    // Once the lock is gone a new run brings the rest and skips the first.
    otherProgram.reset();
    const auto resumed = runImport(m_archive, store);
    EXPECT_EQ(resumed.inserted, 2) << resumed.errorText();
    // The resumed run reports all three rows, the skipped first one included.
    EXPECT_EQ(resumed.progress, allRows(3));
    EXPECT_EQ(storedByPath(*store).size(), 3u);
}
