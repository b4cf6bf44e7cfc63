// The import job's hand-over from the importer's thread to the GUI thread.

#include "Vantorel/qt/ImportJob.h"

#include "VantorelShared/store/DatabaseManager.h"
#include "tests/support/RawSqlite.h"
#include "tests/support/TemporaryDirectory.h"

#include <QCoreApplication>
#include <QTest>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using namespace vantorel;

// The GUI thread stays out of the event loop while the importer works, so its stateChanged reports
// can only queue up. The test then expects at most three of them to arrive, with the last one
// showing all 200 rows done.
TEST(ImportJobTest, ReportsPileUpIntoOneWhileTheGuiThreadIsBusyAndTheLastOneArrives) {
    test::TemporaryDirectory root;
    std::string script = "CREATE TABLE ocrresults(imagetimestamp, imagepath, imagetext);\nBEGIN;\n";
    constexpr int count = 200;
    for (int i = 0; i < count; ++i)
        script +=
            "INSERT INTO ocrresults VALUES(" + std::to_string(i) + ", 'p" + std::to_string(i) + "', 't');\n";
    test::makeOrvendelArchive(root / "archive", script + "COMMIT;\n");
    auto db = std::make_shared<DatabaseManager>((root / "captures.sqlite").string());
    ImportJob job(db, [] {});
    std::vector<ImportProgress> seen;
    QObject::connect(&job, &ImportJob::stateChanged, [&] {
        // Only reports taken during the import with a known total are kept, so the idle states
        // before and after it are not counted.
        if (job.isImporting() && job.progress().total > 0)
            seen.push_back(job.progress());
    });

    ASSERT_TRUE(job.start(root / "archive"));
    // The GUI thread is busy until the importer is done.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Sleeping instead of processing events keeps the GUI thread busy until the store holds every
    // row. The 20 second deadline ends the loop if the import stalls.
    while (db->fetchRecent(count).size() < count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The event loop runs only from here, which delivers the queued reports and the end of the
    // import.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !job.isImporting(); }, 10000));

    EXPECT_LE(seen.size(), 3u) << "one queued delivery carries the newest report";
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), (ImportProgress{count, count}));
    EXPECT_EQ(job.progress(), (ImportProgress{count, count}));
    EXPECT_EQ(job.lastResult(), QStringLiteral("Imported %1 captures").arg(count));
}

TEST(ImportJobTest, GoingAwayStopsAnImportThatWouldNeverEnd) {
    test::TemporaryDirectory root;
    // The recursive view has no stopping condition, so reading ocrresults never comes to an end on
    // its own.
    test::makeOrvendelArchive(
        root / "archive",
        "CREATE VIEW ocrresults AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
        "FROM n) SELECT i AS imagetimestamp, 'p' || i AS imagepath, 't' AS imagetext FROM n;");
    auto db = std::make_shared<DatabaseManager>((root / "captures.sqlite").string());
    {
        // Leaving this block destroys the job while the endless import runs, so the destructor
        // must stop the import or the test hangs.
        ImportJob job(db, [] {});
        ASSERT_TRUE(job.start(root / "archive"));
        ASSERT_TRUE(job.isImporting());
    } // would wait for ever for an import that cannot be stopped
    // No capture from the endless import is expected to have reached the store.
    EXPECT_TRUE(db->fetchRecent(10).empty());
}
