// The thin SQLite layer: connections, statements, transactions, migrations.

#include "VantorelShared/store/StoreError.h"
#include "VantorelShared/store/sqlite/Migrator.h"
#include "VantorelShared/store/sqlite/SqliteConnection.h"
#include "VantorelShared/store/sqlite/TransactionGuard.h"
#include "tests/support/TemporaryDirectory.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace vantorel;
using testing::HasSubstr;

namespace {

// Prepares a count of the named table, steps once and reads the single column; the name is pasted
// into the SQL, so only fixed table names are passed.
std::int64_t count(SqliteConnection& connection, const char* table) {
    auto statement = connection.prepare(std::string("SELECT count(*) FROM ") + table);
    statement.step();
    return statement.columnInt64(0);
}

// Runs the work and returns the primary code of the StoreError it throws, or 0 when it returns
// normally; any other exception passes through to the test.
int primaryCodeOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const StoreError& error) {
        return error.primaryCode();
    }
    return 0;
}

class SqliteLayerTest : public testing::Test {
protected:
    std::string path(const char* name = "db.sqlite") const { return (m_folder / name).string(); }
    // Each call opens a new connection to the same file, switches it to WAL and makes table t if
    // absent, so a test can hold several connections to one database at once.
    SqliteConnection walDatabase() const {
        SqliteConnection connection(path(), SqliteOpenMode::ReadWriteCreate);
        connection.execute("PRAGMA journal_mode = WAL; CREATE TABLE IF NOT EXISTS t (x)");
        return connection;
    }

    test::TemporaryDirectory m_folder;
};

} // namespace

TEST_F(SqliteLayerTest, ReadOnlyConnectionNeverCreatesNeverWritesAndChecksTheFile) {
    // Opening a missing file read-only must throw and must leave no file behind.
    EXPECT_EQ(primaryCodeOf([&] { SqliteConnection(path("missing.sqlite"), SqliteOpenMode::ReadOnly); }), 14);
    EXPECT_FALSE(std::filesystem::exists(path("missing.sqlite")));

    // A file of 4096 'x' bytes exists but is not a database, so the failure comes from checking
    // the file, not from its absence.
    std::ofstream(path("text.sqlite")) << std::string(4096, 'x');
    EXPECT_EQ(primaryCodeOf([&] { SqliteConnection(path("text.sqlite"), SqliteOpenMode::ReadOnly); }), 26);

    { walDatabase().execute("INSERT INTO t VALUES (1)"); }
    SqliteConnection reader(path(), SqliteOpenMode::ReadOnly);
    EXPECT_EQ(count(reader, "t"), 1);
    EXPECT_EQ(primaryCodeOf([&] { reader.execute("INSERT INTO t VALUES (2)"); }), 8); // SQLITE_READONLY
}

TEST_F(SqliteLayerTest, ErrorsNameTheStatementButNeverItsArguments) {
    SqliteConnection connection = SqliteConnection::inMemory();
    connection.execute("CREATE TABLE t (x TEXT NOT NULL UNIQUE)");
    try {
        // The message carries SQLite's own text and the statement exactly as it was given.
        connection.prepare("SELEC nothing");
        FAIL();
    } catch (const StoreError& error) {
        EXPECT_STREQ(error.what(),
                     "SQLite error 1: near \"SELEC\": syntax error - while executing `SELEC nothing`");
    }
    auto insert = connection.prepare("INSERT INTO t VALUES (?)");
    // The same value is bound twice to a UNIQUE column, so the second run fails, and its message
    // must show the placeholder, never the bound text.
    insert.bind(1, std::string_view("private text"));
    insert.run();
    insert.reset();
    insert.bind(1, std::string_view("private text"));
    try {
        insert.run();
        FAIL();
    } catch (const StoreError& error) {
        EXPECT_EQ(error.extendedCode(), 2067); // SQLITE_CONSTRAINT_UNIQUE
        EXPECT_THAT(error.what(), HasSubstr("while executing `INSERT INTO t VALUES (?)`"));
        EXPECT_THAT(error.what(), testing::Not(HasSubstr("private")));
    }
    // A failing statement of a script is named alone.
    try {
        // The first insert succeeds and the second breaks NOT NULL; only that statement, trimmed
        // of the surrounding whitespace, is reported, and the SELECT never runs.
        connection.execute("INSERT INTO t VALUES ('a');\n  INSERT INTO t VALUES (NULL);  \nSELECT 1");
        FAIL();
    } catch (const StoreError& error) {
        EXPECT_EQ(error.statement(), std::optional<std::string>("INSERT INTO t VALUES (NULL);"));
    }
    // Two rows: the first 'private text' and 'a', so statements of a script before the failing one
    // stay applied.
    EXPECT_EQ(count(connection, "t"), 2);
}

TEST_F(SqliteLayerTest, TransactionGuardRollsBackUnlessCommitted) {
    auto connection = walDatabase();
    try {
        TransactionGuard transaction(connection, TransactionKind::Immediate);
        connection.execute("INSERT INTO t VALUES (1)");
        // The guard is destroyed uncommitted while the exception unwinds, which rolls the insert
        // back and returns the connection to autocommit.
        throw std::runtime_error("work failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(count(connection, "t"), 0);
    EXPECT_TRUE(connection.isAutocommit());
    {
        TransactionGuard transaction(connection, TransactionKind::Deferred);
        connection.execute("INSERT INTO t VALUES (2)");
        transaction.commit();
    }
    EXPECT_EQ(count(connection, "t"), 1);
}

TEST_F(SqliteLayerTest, ImmediateFailsAtOnceAndDeferredReadsOneSnapshot) {
    auto writer = walDatabase();
    auto other = walDatabase();
    SqliteConnection reader(path(), SqliteOpenMode::ReadOnly, std::chrono::seconds(10));

    // In WAL mode the first read of this deferred transaction fixes a snapshot that lasts until
    // commit.
    TransactionGuard snapshot(reader, TransactionKind::Deferred);
    EXPECT_EQ(count(reader, "t"), 0);
    {
        TransactionGuard held(writer, TransactionKind::Immediate);
        // While the writer holds an immediate transaction, a second one on the other connection,
        // opened without a timeout, fails right away.
        EXPECT_EQ(primaryCodeOf([&] { TransactionGuard second(other, TransactionKind::Immediate); }), 5);
        writer.execute("INSERT INTO t VALUES (1)");
        held.commit();
    }
    // Still 0: the reader's snapshot predates the writer's commit; only after the snapshot ends
    // does the next count see the row.
    EXPECT_EQ(count(reader, "t"), 0);
    snapshot.commit();
    EXPECT_EQ(count(reader, "t"), 1);
}

TEST_F(SqliteLayerTest, MigratorRunsEachMigrationOnceAndStopsAtAFailure) {
    int runs = 0;
    bool failThird = true;
    Migrator migrator;
    migrator.add("one", [&](SqliteConnection& c) {
        ++runs;
        c.execute("CREATE TABLE a (x)");
    });
    migrator.add("two", [&](SqliteConnection& c) {
        ++runs;
        c.execute("CREATE TABLE b (x)");
    });
    migrator.add("three", [&](SqliteConnection& c) {
        ++runs;
        c.execute("CREATE TABLE c (x)");
        // Recreating table a, made by migration one, throws after c has been created.
        if (failThird)
            c.execute("CREATE TABLE a (x)");
    });
    migrator.add("four", [&](SqliteConnection& c) {
        ++runs;
        c.execute("CREATE TABLE d (x)");
    });

    SqliteConnection connection(path(), SqliteOpenMode::ReadWriteCreate);
    // Migration three fails, so four never runs, only one and two are recorded, and the missing
    // table c shows three's work was rolled back.
    EXPECT_EQ(primaryCodeOf([&] { migrator.migrate(connection); }), 1);
    EXPECT_EQ(runs, 3);
    auto applied = Migrator::appliedIdentifiers(connection);
    std::sort(applied.begin(), applied.end());
    EXPECT_THAT(applied, testing::ElementsAre("one", "two"));
    EXPECT_EQ(primaryCodeOf([&] { count(connection, "c"); }), 1); // rolled back as a whole

    failThird = false;
    runs = 0;
    // The first retry runs only three and four; the second finds all four applied and runs none.
    migrator.migrate(connection);
    EXPECT_EQ(runs, 2);
    migrator.migrate(connection);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(Migrator::appliedIdentifiers(connection).size(), 4u);
}
