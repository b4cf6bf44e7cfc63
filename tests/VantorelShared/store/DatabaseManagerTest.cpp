// The capture store on real SQLite files in temporary folders.

#include "VantorelShared/store/DatabaseManager.h"

#include "VantorelShared/store/CaptureQueries.h"
#include "VantorelShared/store/CaptureSchema.h"
#include "VantorelShared/store/DecodingError.h"
#include "VantorelShared/store/EncodingError.h"
#include "VantorelShared/store/StoreError.h"
#include "VantorelShared/store/sqlite/SqliteConnection.h"
#include "VantorelShared/store/sqlite/TransactionGuard.h"
#include "tests/support/CaptureFactory.h"
#include "tests/support/QueryPlan.h"
#include "tests/support/TemporaryDirectory.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>
#include <thread>

using namespace vantorel;
using testing::HasSubstr;
using testing::StartsWith;
using vantorel::test::makeCapture;

namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::vector<std::string> texts(const std::vector<Capture>& captures) {
    std::vector<std::string> result;
    for (const auto& capture : captures)
        result.push_back(capture.ocrText.value_or("<none>"));
    return result;
}

// The table name is pasted into the SQL, so it takes only the fixed names the tests pass. count(*)
// always yields one row, so a single step is enough.
std::int64_t countRows(SqliteConnection& connection, const std::string& table) {
    auto statement = connection.prepare("SELECT count(*) FROM " + table);
    statement.step();
    return statement.columnInt64(0);
}

// Collects column 0 of every row as text until step reports no more rows. A query with no rows
// gives an empty vector.
std::vector<std::string> column(SqliteConnection& connection, const std::string& sql) {
    auto statement = connection.prepare(sql);
    std::vector<std::string> values;
    while (statement.step())
        values.emplace_back(statement.columnText(0));
    return values;
}

class DatabaseManagerTest : public testing::Test {
protected:
    std::string path() const { return (m_folder / "captures.sqlite").string(); }
    // Opens an independent connection to the same file alongside any manager the test holds.
    // ReadWriteCreate would also create the file, so tests that need the schema open a manager
    // first.
    SqliteConnection raw() const { return SqliteConnection(path(), SqliteOpenMode::ReadWriteCreate); }

    test::TemporaryDirectory m_folder;
};

} // namespace

// Each whitespace-separated word becomes one double-quoted word. The characters " * ( ) + ^ - : {
// } ! are dropped inside a word, joining its pieces, so foo-bar gives foobar, and OR and NEAR
// survive only as quoted literals. NUL, no-break and ideographic spaces separate words, while a
// newline stays inside its word. When no word is left, the result is nullopt.
TEST(DatabaseManagerSanitizeTest, QuotesEachWordAndDropsSyntax) {
    struct Case {
        std::string query;
        std::optional<std::string> result;
    };
    const std::vector<Case> cases = {
        {"", std::nullopt},
        {std::string("abc\0def", 7), "\"abc\" \"def\""},
        {std::string("\0", 1), std::nullopt},
        {" \t  \t", std::nullopt},
        {"\"*()+^-:{}!", std::nullopt},
        {"- ! \"\"", std::nullopt},
        {"foo-bar", "\"foobar\""},
        {"hello world", "\"hello\" \"world\""},
        {"  hello\t\tworld  ", "\"hello\" \"world\""},
        {"foo\u00a0bar", "\"foo\" \"bar\""},
        {"\u65e5\u672c\u3000\u8a9e", "\"\u65e5\u672c\" \"\u8a9e\""},
        {"foo\nbar", "\"foo\nbar\""},
        {"a\"b OR c* NEAR(d)", "\"ab\" \"OR\" \"c\" \"NEARd\""},
        {"{x}:y^z!", "\"xyz\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DatabaseManager::sanitizeFTSQuery(c.query), c.result) << c.query;
}

// Each object's CREATE text is read back from sqlite_master and compared whole, so any change to
// the table, trigger, index or FTS declarations must be matched here.
TEST_F(DatabaseManagerTest, CreatesTheFileLayout) {
    { DatabaseManager manager(path()); }
    auto connection = raw();
    auto sqlOf = [&](const std::string& name) {
        return column(connection, "SELECT sql FROM sqlite_master WHERE name = '" + name + "'");
    };
    EXPECT_THAT(
        sqlOf("captures"),
        testing::ElementsAre(
            "CREATE TABLE \"captures\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"capturedAt\" DATETIME "
            "NOT "
            "NULL, \"displayID\" INTEGER NOT NULL, \"imagePath\" TEXT NOT NULL, \"appName\" TEXT, "
            "\"appBundle\" TEXT, \"ocrText\" TEXT, \"aiSummary\" TEXT, \"isArchived\" BOOLEAN NOT NULL "
            "DEFAULT 0)"));
    EXPECT_THAT(sqlOf("captures_fts"),
                testing::ElementsAre("CREATE VIRTUAL TABLE \"captures_fts\" USING fts5(ocrText, aiSummary, "
                                     "tokenize='''trigram''', content='captures', content_rowid='id')"));
    EXPECT_THAT(sqlOf("captures_ai"),
                testing::ElementsAre("CREATE TRIGGER captures_ai AFTER INSERT ON captures BEGIN\n"
                                     "        INSERT INTO captures_fts(rowid, ocrText, aiSummary)\n"
                                     "        VALUES (new.id, new.ocrText, new.aiSummary);\n"
                                     "    END"));
    EXPECT_THAT(sqlOf("captures_au"),
                testing::ElementsAre(HasSubstr("VALUES ('delete', old.id, old.ocrText, "
                                               "old.aiSummary);\n        INSERT INTO")));
    EXPECT_EQ(sqlOf("captures_ad").size(), 1u);
    EXPECT_THAT(
        sqlOf("captures_on_capturedAt"),
        testing::ElementsAre("CREATE INDEX \"captures_on_capturedAt\" ON \"captures\"(\"capturedAt\")"));
    EXPECT_THAT(column(connection, "SELECT identifier FROM vantorel_migrations ORDER BY identifier"),
                testing::ElementsAre("v1", "v2", "v3"));
    EXPECT_THAT(column(connection, "PRAGMA journal_mode"), testing::ElementsAre("wal"));
    // The scratch write that creates the log leaves no table behind.
    EXPECT_THAT(column(connection, "SELECT name FROM sqlite_master WHERE name LIKE 'vantorel%'"),
                testing::ElementsAre("vantorel_migrations"));
}

// 1700000000.1239 is stored as text cut to .123, so the expected record differs from the inserted
// one only there. Every other field must compare equal, including the largest 32-bit display ID
// and the archive flag.
TEST_F(DatabaseManagerTest, KeepsEveryFieldButWhatLiesBelowTheMillisecond) {
    DatabaseManager manager(path());
    Capture full = makeCapture(1700000000.1239).text("recognised text");
    full.displayID = std::numeric_limits<std::uint32_t>::max();
    full.imagePath = "captures/2023/11/14/1700000000_7.jpg";
    full.appName = "Terminal";
    full.appBundle = "org.example.Terminal";
    full.aiSummary = "A summary.";
    full.isArchived = true;
    Capture bare = makeCapture(0).image("/archive/b.jpg").text(std::nullopt);

    manager.insert(full);
    manager.insert(bare);
    ASSERT_EQ(full.id, std::optional<std::int64_t>(1));
    ASSERT_EQ(bare.id, std::optional<std::int64_t>(2));

    Capture expected = full;
    expected.capturedAt = 1700000000.123;
    EXPECT_THAT(manager.fetchRecent(10), testing::ElementsAre(expected, bare));

    auto connection = raw();
    // The raw values show the text date form and the flag stored as 1 or 0.
    EXPECT_THAT(column(connection, "SELECT capturedAt || '|' || isArchived FROM captures ORDER BY id"),
                testing::ElementsAre("2023-11-14 22:13:20.123|1", "1970-01-01 00:00:00.000|0"));
    auto nulls = connection.prepare("SELECT appName IS NULL AND appBundle IS NULL AND ocrText IS NULL AND "
                                    "aiSummary IS NULL FROM captures WHERE id = 2");
    ASSERT_TRUE(nulls.step());
    EXPECT_EQ(nulls.columnInt64(0), 1);
    // The bare record still has its index entry; it matches no search.
    EXPECT_EQ(countRows(connection, "captures_fts_docsize"), 2);
}

TEST_F(DatabaseManagerTest, ReadsEveryStoredDateFormAndFailsTheWholeQueryOnOthers) {
    DatabaseManager manager(path());
    Capture capture = makeCapture(1).text("x");
    manager.insert(capture);
    Capture other = makeCapture(0).text("y");
    manager.insert(other);
    auto connection = raw();

    struct Good {
        const char* value; // SQL literal
        double seconds;
    };
    // Rows written by other programs may hold any form parseStoredDate accepts, or a plain integer
    // or real number read as epoch seconds. The row is found by id because changing capturedAt
    // moves it in the newest-first order.
    for (const auto& c : std::vector<Good>{{"'2024-01-02'", 1704153600},
                                           {"'2024-01-02T03:04:05+02:00'", 1704164645 - 7200},
                                           {"1704153600", 1704153600},
                                           {"1704153600.25", 1704153600.25}}) {
        connection.execute(std::string("UPDATE captures SET capturedAt = ") + c.value + " WHERE id = 1");
        const auto rows = manager.fetchRecent(10);
        ASSERT_EQ(rows.size(), 2u) << c.value;
        const auto& row = rows[0].id == capture.id ? rows[0] : rows[1];
        EXPECT_EQ(row.capturedAt, c.seconds) << c.value;
    }
    // One unreadable value fails the whole fetch with DecodingError instead of dropping the row: a
    // time alone, free text, a blob and an impossible day all fail. The message quotes the text it
    // could not read.
    for (const char* value : {"'03:04'", "'garbage'", "x'00'", "'2024-02-30'"}) {
        connection.execute(std::string("UPDATE captures SET capturedAt = ") + value + " WHERE id = 1");
        try {
            manager.fetchRecent(10);
            ADD_FAILURE() << "no error for " << value;
        } catch (const DecodingError& error) {
            EXPECT_THAT(error.what(), StartsWith("could not decode ")) << value;
            if (std::string(value) == "'03:04'") {
                EXPECT_THAT(error.what(), HasSubstr("\"03:04\""));
            }
        }
    }
}

TEST_F(DatabaseManagerTest, AFailedInsertWritesNothingAndLeavesTheRecord) {
    DatabaseManager manager(path());
    Capture first = makeCapture(10).text("secret words");
    manager.insert(first);

    Capture duplicate = makeCapture(20).text("more secret words");
    duplicate.id = first.id;
    // Reusing an existing id breaks the primary key, giving primary code 19 and extended code
    // 1555. The message carries the statement text but not the bound values, so the capture's
    // words stay out of it.
    try {
        manager.insert(duplicate);
        FAIL() << "duplicate id accepted";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.primaryCode(), 19);    // SQLITE_CONSTRAINT
        EXPECT_EQ(error.extendedCode(), 1555); // SQLITE_CONSTRAINT_PRIMARYKEY
        EXPECT_THAT(error.what(), StartsWith("SQLite error 19: UNIQUE constraint failed: captures.id - while "
                                             "executing `INSERT INTO \"captures\""));
        EXPECT_THAT(error.what(), testing::Not(HasSubstr("secret")));
    }
    // The test set this id before the insert, and the failed insert leaves it as it was.
    EXPECT_EQ(duplicate.id, first.id);

    // 1e12 seconds lies past the last time the date text can hold, so each of these throws
    // EncodingError and gets no id.
    for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity(), 1e12, -1e12}) {
        Capture unstorable = makeCapture(bad).text("text");
        EXPECT_THROW(manager.insert(unstorable), EncodingError);
        EXPECT_EQ(unstorable.id, std::nullopt);
    }
    EXPECT_THAT(texts(manager.fetchRecent(10)), testing::ElementsAre("secret words"));
    // The connection stays usable.
    Capture next = makeCapture(30).text("next");
    manager.insert(next);
    // The id follows directly on the first one, so neither kind of failed insert used up a row id.
    EXPECT_EQ(next.id, std::optional<std::int64_t>(*first.id + 1));
}

TEST_F(DatabaseManagerTest, SearchFollowsTheTrigramRules) {
    DatabaseManager manager(path());
    std::vector<Capture> rows = {makeCapture(100).text("abc def"), makeCapture(300).text("ABCDE and de"),
                                 makeCapture(200).text("xyz ab"), makeCapture(150).text(std::nullopt),
                                 makeCapture(250).text("l'\u00e9t\u00e9 \u00e0 \u65e5\u672c\u8a9e")};
    rows[2].aiSummary = "summary mentions abc";
    rows[2].isArchived = true;
    rows[3].aiSummary = "Caf\u00e9 only in the summary";
    for (auto& row : rows)
        manager.insert(row);

    struct Case {
        std::string query;
        std::vector<std::string> found; // newest first
    };
    // A query word shorter than three characters makes the whole query match nothing. ASCII
    // letters match regardless of case, every word must be found, and a match in aiSummary counts
    // as much as one in ocrText. Archived rows are included, accented letters are not folded (cafe
    // misses Café), and results come newest first.
    const std::vector<Case> cases = {
        {"abc", {"ABCDE and de", "xyz ab", "abc def"}},
        {"ABC", {"ABCDE and de", "xyz ab", "abc def"}},
        {"ab", {}},
        {"abc de", {}},
        {"de abc", {}},
        {"\u00e9t\u00e9 abc", {}},
        // Characters count, not bytes: é takes two, each of 日本語 three.
        {"\u00e9t\u00e9", {"l'\u00e9t\u00e9 \u00e0 \u65e5\u672c\u8a9e"}},
        {"\u65e5\u672c\u8a9e", {"l'\u00e9t\u00e9 \u00e0 \u65e5\u672c\u8a9e"}},
        {"\u65e5\u672c \u00e9t\u00e9", {}}, // two characters in six bytes
        {"abc def", {"abc def"}},
        {"a-b-c \"def\"", {"abc def"}},
        {"caf\u00e9", {"<none>"}},
        {"cafe", {}},
        {"nothing", {}},
        {" \t ", {}},
        {std::string("abc\0def", 7), {"abc def"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(texts(manager.search(c.query)), c.found) << c.query;
}

TEST_F(DatabaseManagerTest, SearchHasNoLimitOfItsOwn) {
    // More matches than many SQLite builds allow bound parameters (32766).
    constexpr int rowCount = 33'000;
    { DatabaseManager manager(path()); }
    {
        auto connection = raw();
        TransactionGuard transaction(connection, TransactionKind::Immediate);
        // Each row gets its own millisecond within one minute, built from its number: row 1234
        // becomes second 01, millisecond 234. All 33,000 inserts run in one transaction on the raw
        // connection.
        auto insert =
            connection.prepare("INSERT INTO captures (capturedAt, displayID, imagePath, ocrText) "
                               "VALUES (printf('2024-01-01 00:00:%02d.%03d', ?1 / 1000 % 60, ?1 % 1000), "
                               "0, 'p', 'common word')");
        for (std::int64_t i = 0; i < rowCount; ++i) {
            insert.bind(1, i);
            insert.run();
            // reset lets the same prepared statement run again with the next binding.
            insert.reset();
        }
        transaction.commit();
    }
    DatabaseManager manager(path());
    const auto found = manager.search("common");
    ASSERT_EQ(found.size(), static_cast<std::size_t>(rowCount));
    EXPECT_TRUE(std::is_sorted(found.begin(), found.end(), [](const Capture& a, const Capture& b) {
        return a.capturedAt > b.capturedAt;
    }));
}

TEST_F(DatabaseManagerTest, FetchRecentReturnsAtMostLimitNewestFirst) {
    DatabaseManager manager(path());
    for (int i = 0; i < 10; ++i) {
        // 7 and 10 share no factor, so (i * 7) % 10 takes each value 0..9 once. The ten times are
        // therefore 1000..1009 in scrambled insert order, and the i-th newest row is at 1009 - i.
        Capture capture = makeCapture(1000 + (i * 7) % 10).text(std::to_string(i));
        manager.insert(capture);
    }
    struct Case {
        std::int64_t limit;
        std::size_t count;
    };
    // A zero or negative limit returns no rows rather than all of them.
    for (const auto& c : std::vector<Case>{{0, 0}, {-1, 0}, {3, 3}, {50, 10}}) {
        const auto rows = manager.fetchRecent(c.limit);
        ASSERT_EQ(rows.size(), c.count) << c.limit;
        for (std::size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(rows[i].capturedAt, 1009.0 - static_cast<double>(i));
    }
}

TEST_F(DatabaseManagerTest, DeleteOlderThanRemovesRowsAndIndexEntriesButNoFiles) {
    DatabaseManager manager(path());
    const double day = 86400;
    const double start = now();
    // The argument is an age in seconds: with one day, the row 60 seconds beyond a day old is
    // removed and the row 60 seconds short of it is kept.
    std::vector<Capture> rows = {makeCapture(start - 2 * day).image("old1.jpg").text("old one"),
                                 makeCapture(start - day - 60).image("old2.jpg").text("old two"),
                                 makeCapture(start - day + 60).image("kept1.jpg").text("kept one"),
                                 makeCapture(start).image("kept2.jpg").text("kept two")};
    rows[0].isArchived = true;
    for (auto& row : rows) {
        manager.insert(row);
        std::ofstream(m_folder / row.imagePath) << "jpeg";
    }
    // The images of the captured rows deleted, for the caller to remove; an
    // archive row's image is never the store's to remove.
    EXPECT_THAT(manager.deleteOlderThan(day), testing::ElementsAre("old2.jpg"));

    EXPECT_THAT(texts(manager.fetchRecent(10)), testing::ElementsAre("kept two", "kept one"));
    EXPECT_TRUE(manager.search("old").empty());
    EXPECT_THAT(texts(manager.search("one")), testing::ElementsAre("kept one"));
    auto connection = raw();
    // Index entries go with their deleted rows, leaving one entry for each kept row.
    EXPECT_EQ(countRows(connection, "captures_fts_docsize"), 2);
    // The store only reports paths, so every image file stays on disk, whether its row was deleted
    // or not.
    for (const auto& row : rows)
        EXPECT_TRUE(std::filesystem::exists(m_folder / row.imagePath)) << row.imagePath;

    // A NaN age cannot become a cutoff, so the call throws and deletes nothing.
    EXPECT_THROW(manager.deleteOlderThan(std::nan("")), EncodingError);
    EXPECT_EQ(manager.fetchRecent(10).size(), 2u);
}

TEST_F(DatabaseManagerTest, StoreFilesAreTheUsersOnlyOnAFreshAndOnAnUpgradedInstallation) {
    struct Case {
        const char* name;
        mode_t existingMode; // 0: no files yet
    };
    const std::vector<Case> cases = {{"fresh", 0}, {"upgraded", 0644}, {"open to all", 0666}};
    // Under umask 022 new files would be readable by everyone. The database and both companion
    // files must still end at 0600, whether the store created them or found them with wider modes.
    const mode_t umaskBefore = ::umask(022);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryDirectory folder;
        const std::string file = (folder / "captures.sqlite").string();
        if (c.existingMode != 0) {
            // An installation made before: the store and its companions
            // left open by a crash, with the usual umask's modes.
            {
                SqliteConnection writer(file, SqliteOpenMode::ReadWriteCreate);
                writer.execute("PRAGMA journal_mode = WAL; CREATE TABLE t(x); INSERT INTO t VALUES(1);");
                for (const char* suffix : {"", "-wal", "-shm"})
                    ::chmod((file + suffix).c_str(), c.existingMode);
                DatabaseManager open(file);
            }
            // Closing the last connection can remove the companion files, so only those still
            // present get the wide mode again.
            for (const char* suffix : {"", "-wal", "-shm"})
                if (std::filesystem::exists(file + suffix))
                    ::chmod((file + suffix).c_str(), c.existingMode);
        }
        DatabaseManager manager(file);
        Capture capture = makeCapture(now()).text("words");
        manager.insert(capture);
        for (const char* suffix : {"", "-wal", "-shm"}) {
            struct stat status {};
            ASSERT_EQ(::stat((file + suffix).c_str(), &status), 0) << suffix;
            // Only permission bits are compared; the file-type bits are masked off.
            EXPECT_EQ(status.st_mode & 07777, 0600u) << suffix;
        }
    }
    ::umask(umaskBefore);
}

TEST_F(DatabaseManagerTest, RowIdsOfDeletedRowsAreNeverGivenAgain) {
    DatabaseManager manager(path());
    for (int i = 0; i < 5; ++i) {
        Capture capture = makeCapture(now() - 10).text("row");
        manager.insert(capture);
    }
    // An age of 0 removes all five rows, which are ten seconds old. AUTOINCREMENT keeps their ids
    // from being reused, so the next id is 6.
    manager.deleteOlderThan(0);
    ASSERT_TRUE(manager.fetchRecent(10).empty());
    Capture next = makeCapture(now()).text("row");
    manager.insert(next);
    EXPECT_EQ(next.id, std::optional<std::int64_t>(6));
}

TEST_F(DatabaseManagerTest, OlderFilesGainTheLaterMigrations) {
    struct Case {
        const char* name;
        Migrator migrator;
    };
    // A file made by the first step only: the table, the full-text index and its triggers.
    Migrator v1Only;
    v1Only.add("v1", [](SqliteConnection& connection) {
        connection.execute(CaptureSchema::createCapturesTable);
        connection.execute(CaptureSchema::createFullTextIndex);
        connection.execute(CaptureSchema::createTriggers);
    });
    std::vector<Case> cases;
    cases.push_back({"v1", std::move(v1Only)});
    cases.push_back({"v2", CaptureSchema::migratorUpToV2()});
    for (auto& c : cases) {
        std::filesystem::remove(path());
        {
            auto connection = raw();
            c.migrator.migrate(connection);
            connection.execute("INSERT INTO captures (capturedAt, displayID, imagePath, ocrText) "
                               "VALUES ('2024-01-02 03:04:05.000', 4, 'old.jpg', 'old text')");
        }
        // Opening the older file applies the missing migrations. The row written before then turns
        // up in search and reads back with its display ID and an unset archive flag.
        DatabaseManager manager(path());
        const auto rows = manager.search("old text");
        ASSERT_EQ(rows.size(), 1u) << c.name;
        EXPECT_FALSE(rows[0].isArchived);
        EXPECT_EQ(rows[0].displayID, 4u);
        auto connection = raw();
        EXPECT_THAT(column(connection, "SELECT identifier FROM vantorel_migrations ORDER BY identifier"),
                    testing::ElementsAre("v1", "v2", "v3"))
            << c.name;
        // Indexes SQLite makes by itself have no sql text, so this lists only declared indexes:
        // the capturedAt index, once.
        EXPECT_THAT(
            column(connection, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"),
            testing::ElementsAre("captures_on_capturedAt"));
    }
}

TEST_F(DatabaseManagerTest, OpenFailsOnWhatIsNotAWritableDatabase) {
    std::ofstream(path()) << "This is a text file, long enough to fill a database header: "
                          << std::string(200, 'x');
    struct Case {
        std::string path;
        int primaryCode;
    };
    // Text where the header belongs gives SQLITE_NOTADB, and a path in a missing directory gives
    // SQLITE_CANTOPEN; in both cases the constructor throws StoreError.
    const std::vector<Case> cases = {
        {path(), 26},                                           // SQLITE_NOTADB
        {(m_folder / "missing/captures.sqlite").string(), 14}}; // SQLITE_CANTOPEN
    for (const auto& c : cases) {
        try {
            DatabaseManager manager(c.path);
            ADD_FAILURE() << "opened " << c.path;
        } catch (const StoreError& error) {
            EXPECT_EQ(error.primaryCode(), c.primaryCode) << error.what();
        }
    }
}

TEST_F(DatabaseManagerTest, QueryPlansUseTheCapturedAtIndexOnlyWhereItHelps) {
    { DatabaseManager manager(path()); }
    auto connection = raw();
    auto plan = [&](std::string_view sql) { return test::queryPlan(connection, sql); };
    // recent walks the capturedAt index in order, so the plan needs no sort step.
    EXPECT_EQ(plan(CaptureQueries::recent), "SCAN captures USING INDEX captures_on_capturedAt\n");
    EXPECT_THAT(plan(CaptureQueries::deleteOlderThan),
                HasSubstr("USING COVERING INDEX captures_on_capturedAt"));
    // Few matches: only the matching rows are read, then sorted.
    const auto few = plan(CaptureQueries::searchFew);
    EXPECT_THAT(few, StartsWith("SCAN captures_fts VIRTUAL TABLE"));
    EXPECT_THAT(few, HasSubstr("SEARCH captures USING INTEGER PRIMARY KEY (rowid=?)"));
    EXPECT_THAT(few, testing::Not(HasSubstr("captures_on_capturedAt")));
    // Many matches: the rows come in index order, nothing is sorted.
    const auto many = plan(CaptureQueries::searchMany);
    EXPECT_THAT(many, StartsWith("SCAN captures USING INDEX captures_on_capturedAt\n"));
    EXPECT_THAT(many, HasSubstr("SCAN captures_fts VIRTUAL TABLE"));
    EXPECT_THAT(many, testing::Not(HasSubstr("TEMP B-TREE")));
    // The count and rowid-span queries must run without a full scan of captures and without its
    // index.
    for (const auto sql : {CaptureQueries::matchCount, CaptureQueries::rowIDSpan})
        EXPECT_THAT(plan(sql), testing::Not(testing::AnyOf(HasSubstr("SCAN captures\n"),
                                                           HasSubstr("INDEX captures_on"))))
            << sql;
}

TEST_F(DatabaseManagerTest, FewAndManyMatchesComeBackAlikeNewestFirst) {
    DatabaseManager manager(path());
    constexpr int rowCount = 300;
    for (int i = 0; i < rowCount; ++i) {
        // Times out of insertion order, so that id order is not time order.
        std::string text = i % 2 == 0 ? "common text" : "other text";
        if (i % 100 == 7)
            text += " rare";
        // 37 and 300 share no factor, so (i * 37) % 300 takes each value 0..299 once, and the
        // times 1000..1299 come in an order unlike the ids.
        Capture capture = makeCapture(1000 + (i * 37) % rowCount).text(text);
        manager.insert(capture);
    }
    struct Case {
        const char* query;
        std::size_t count;
    };
    // 3 of 300 rows take the sorting way, 150 the index way.
    for (const auto& c : std::vector<Case>{{"rare", 3}, {"common", 150}, {"text", 300}}) {
        const auto found = manager.search(c.query);
        EXPECT_EQ(found.size(), c.count) << c.query;
        EXPECT_TRUE(std::is_sorted(found.begin(), found.end(), [](const Capture& a, const Capture& b) {
            return a.capturedAt > b.capturedAt;
        })) << c.query;
    }
    // A negative age puts the cutoff a million seconds in the future, so every row goes.
    manager.deleteOlderThan(-1e6);
    EXPECT_TRUE(manager.search("common").empty());
}

TEST_F(DatabaseManagerTest, FetchImagePathsCollapsesEqualPaths) {
    DatabaseManager manager(path());
    EXPECT_TRUE(manager.fetchImagePaths().empty());
    for (const char* imagePath : {"a.jpg", "b.jpg", "a.jpg"}) {
        Capture capture = makeCapture(1).image(imagePath).text("t");
        manager.insert(capture);
    }
    EXPECT_EQ(manager.fetchImagePaths(), (std::unordered_set<std::string>{"a.jpg", "b.jpg"}));
}

TEST_F(DatabaseManagerTest, TotalDiskSizeCountsFileContentsOnly) {
    // Measuring a folder needs no store file, so an in-memory manager is enough.
    DatabaseManager manager(std::nullopt);
    const auto folder = m_folder / "data";
    // A folder that does not exist yet counts as 0 bytes.
    EXPECT_EQ(manager.totalDiskSize(folder), 0);
    std::filesystem::create_directories(folder / "empty");
    std::filesystem::create_directories(folder / "a/b");
    std::ofstream(folder / ".hidden") << "0123456789";
    EXPECT_EQ(manager.totalDiskSize(folder), 10);
    std::ofstream(folder / "a/b/deep.jpg") << "12345";
    std::filesystem::create_symlink(folder / ".hidden", folder / "link");
    // The symbolic link to .hidden adds nothing, and empty directories add nothing: 10 + 5 = 15.
    EXPECT_EQ(manager.totalDiskSize(folder), 15);
}

TEST_F(DatabaseManagerTest, TotalDiskSizeCountsAHardLinkedFileOnce) {
    DatabaseManager manager(std::nullopt);
    const auto folder = m_folder / "data";
    std::filesystem::create_directories(folder / "2026/12/15");
    std::ofstream(folder / "2026/12/15/first.jpg") << "0123456789";
    std::ofstream(folder / "other.jpg") << "abc";
    // An unchanged frame's image, linked from the day before and from the
    // same day.
    std::filesystem::create_directories(folder / "2026/12/16");
    std::filesystem::create_hard_link(folder / "2026/12/15/first.jpg", folder / "2026/12/16/same.jpg");
    std::filesystem::create_hard_link(folder / "2026/12/15/first.jpg", folder / "2026/12/15/again.jpg");
    // Three names share one 10-byte file, which is counted once; adding the 3 bytes of other.jpg
    // gives 13.
    EXPECT_EQ(manager.totalDiskSize(folder), 13);
}

TEST_F(DatabaseManagerTest, InMemoryStoreIsPrivateAndComplete) {
    {
        // With no path the store lives in memory. Each manager gets its own empty store, and
        // nothing is written to the folder.
        DatabaseManager manager(std::nullopt);
        EXPECT_TRUE(manager.fetchRecent(50).empty());
        Capture capture = makeCapture(now()).text("in memory");
        manager.insert(capture);
        EXPECT_EQ(capture.id, std::optional<std::int64_t>(1));
        EXPECT_THAT(texts(manager.search("memory")), testing::ElementsAre("in memory"));
        EXPECT_EQ(manager.fetchImagePaths().size(), 1u);
        DatabaseManager other(std::nullopt);
        EXPECT_TRUE(other.fetchRecent(50).empty());
    }
    DatabaseManager again(std::nullopt);
    EXPECT_TRUE(again.fetchRecent(50).empty());
    EXPECT_TRUE(std::filesystem::is_empty(m_folder.path()));
}

TEST_F(DatabaseManagerTest, ServesManyThreadsAtOnce) {
    DatabaseManager manager(path());
    constexpr int threadCount = 8; // more than the five readers
    constexpr int perThread = 25;
    std::atomic<int> failures = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&, t] {
            try {
                for (int i = 0; i < perThread; ++i) {
                    Capture capture = makeCapture(t * 1000 + i).text("thread " + std::to_string(t));
                    manager.insert(capture);
                    const auto recent = manager.fetchRecent(5);
                    if (recent.empty() || manager.search("thread").empty())
                        ++failures;
                }
            } catch (...) {
                ++failures;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    // Every insert from every thread must have landed: 8 × 25 = 200 rows match.
    EXPECT_EQ(manager.search("thread").size(), static_cast<std::size_t>(threadCount * perThread));
}
