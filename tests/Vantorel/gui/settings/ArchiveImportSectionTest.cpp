// The archive import section and the job behind it, with real archives and
// a real store file: the three states, the result lines, failures (a
// missing "text.sqlite", the other program holding the write lock), the
// source row and folder choice, and a run that outlives the window.

#include "Vantorel/gui/settings/ArchiveImportSection.h"

#include "Vantorel/qt/ImportJob.h"
#include "VantorelShared/system/StandardPaths.h"
#include "tests/Vantorel/support/GatedStore.h"
#include "tests/Vantorel/support/SettingsFixture.h"
#include "tests/support/RawSqlite.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>

using namespace vantorel;
namespace fs = std::filesystem;

namespace {

constexpr const char* ocrTable = "CREATE TABLE ocrresults(imagetimestamp, imagepath, imagetext);\n";

std::string rows(int count) {
    std::string script = ocrTable;
    for (int i = 1; i <= count; ++i)
        script += "INSERT INTO ocrresults VALUES(" + std::to_string(1700000000 + i) + ", 'shot" +
                  std::to_string(i) + ".png', 'text " + std::to_string(i) + "');\n";
    return script;
}

struct ImportFixture : test::SettingsFixture {
    fs::path archive = root / "archive";
    fs::path storeFile = root / "captures.sqlite";
    std::shared_ptr<test::GatedStore> db = std::make_shared<test::GatedStore>(storeFile.string());
    int refreshes = 0;
    std::optional<fs::path> chosen;
    int choices = 0;
    std::unique_ptr<ImportJob> job = std::make_unique<ImportJob>(db, [this] { ++refreshes; });
    std::unique_ptr<ArchiveImportSection> section;

    ImportFixture() {
        settings.setArchiveSourcePath(archive);
        section = std::make_unique<ArchiveImportSection>(settings, *job, [this](QWidget*) {
            ++choices;
            return chosen;
        });
        section->show();
    }
    template <typename T> T* child(const char* name) const { return section->findChild<T*>(name); }
    QPushButton* importButton() const { return child<QPushButton>("importArchive"); }
    QPushButton* change() const { return child<QPushButton>("changeArchiveSource"); }
    std::optional<QString> resultLine() const {
        auto* label = child<QLabel>("importResult");
        return label->isVisible() ? std::optional(label->text()) : std::nullopt;
    }
    bool finishes() const {
        return QTest::qWaitFor([&] { return !job->isImporting(); }, 10000);
    }
    void runToEnd() {
        importButton()->click();
        ASSERT_TRUE(finishes());
    }
};

} // namespace

TEST(ArchiveImportSectionTest, IdleRunningFinished) {
    ImportFixture f;
    test::makeOrvendelArchive(f.archive, rows(3));
    EXPECT_EQ(f.section->title(), "Archive Import (Orvendel)");
    EXPECT_TRUE(f.importButton()->isVisible());
    EXPECT_FALSE(f.child<QProgressBar>("importSpinner")->isVisible());
    EXPECT_EQ(f.resultLine(), std::nullopt);

    f.db->holdInserts(true);
    f.importButton()->click();
    EXPECT_TRUE(f.job->isImporting());
    EXPECT_FALSE(f.importButton()->isVisible()) << "no second start while one runs";
    EXPECT_TRUE(f.child<QProgressBar>("importSpinner")->isVisible());
    EXPECT_FALSE(f.change()->isEnabled());
    EXPECT_FALSE(f.child<QLabel>("importProgress")->isVisible()) << "no report yet";
    EXPECT_FALSE(f.job->start(f.archive)) << "the job refuses a second run";

    f.db->holdInserts(false);
    ASSERT_TRUE(f.finishes());
    EXPECT_EQ(f.resultLine(), "Imported 3 captures");
    EXPECT_EQ(f.job->progress(), (ImportProgress{3, 3})) << "the last report always arrives";
    EXPECT_TRUE(f.importButton()->isVisible());
    EXPECT_TRUE(f.change()->isEnabled());
    EXPECT_EQ(f.refreshes, 1);
    EXPECT_EQ(f.db->store().fetchRecent(50).size(), 3u);

    // Again: nothing new, and the recent list is still read again.
    f.runToEnd();
    EXPECT_EQ(f.resultLine(), "No new records (already up to date)");
    EXPECT_EQ(f.refreshes, 2);
}

TEST(ArchiveImportSectionTest, ProgressShowsOnceAReportArrives) {
    ImportFixture f;
    test::makeOrvendelArchive(f.archive, rows(1));
    f.runToEnd();
    // Two more rows: the first is skipped and reported at once, the second
    // waits at the store.
    test::RawSqlite(f.archive / "text.sqlite", SQLITE_OPEN_READWRITE)
        .execute("INSERT INTO ocrresults VALUES(1700000002, 'shot2.png', 'text 2');"
                 "INSERT INTO ocrresults VALUES(1700000003, 'shot3.png', 'text 3');");
    f.db->holdInserts(true);
    f.importButton()->click();
    auto* progress = f.child<QLabel>("importProgress");
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->isVisible(); }));
    EXPECT_EQ(progress->text(), "1 / 3");
    EXPECT_EQ(f.resultLine(), std::nullopt) << "the last result goes when a run starts";
    f.db->holdInserts(false);
    ASSERT_TRUE(f.finishes());
    EXPECT_EQ(f.job->progress(), (ImportProgress{3, 3}));
    EXPECT_FALSE(progress->isVisible());
    EXPECT_EQ(f.resultLine(), "Imported 2 captures");
}

TEST(ArchiveImportSectionTest, OneRowUsesThePluralAndAnEmptyArchiveReportsNothingNew) {
    ImportFixture f;
    test::makeOrvendelArchive(f.archive, rows(1));
    f.runToEnd();
    EXPECT_EQ(f.resultLine(), "Imported 1 captures");

    ImportFixture empty;
    test::makeOrvendelArchive(empty.archive, ocrTable);
    empty.runToEnd();
    EXPECT_EQ(empty.resultLine(), "No new records (already up to date)");
    EXPECT_EQ(empty.job->progress(), (ImportProgress{0, 0})) << "no report for no rows";
    EXPECT_EQ(empty.refreshes, 1);
}

TEST(ArchiveImportSectionTest, FailuresShowTheStoresErrorAndLeaveTheRecentListAlone) {
    // No "text.sqlite" in the folder.
    ImportFixture missing;
    fs::create_directories(missing.archive);
    missing.runToEnd();
    ASSERT_TRUE(missing.resultLine());
    EXPECT_EQ(missing.resultLine(), QStringLiteral("Import failed: No text.sqlite in ") +
                                        QString::fromStdString(missing.archive.string()));
    EXPECT_FALSE(fs::exists(missing.archive / "text.sqlite"));
    EXPECT_EQ(missing.refreshes, 0);

    // The other program holds the store's write lock.
    ImportFixture locked;
    test::makeOrvendelArchive(locked.archive, rows(2));
    {
        test::RawSqlite otherProgram(locked.storeFile, SQLITE_OPEN_READWRITE);
        otherProgram.execute("BEGIN IMMEDIATE");
        locked.runToEnd();
        ASSERT_TRUE(locked.resultLine());
        EXPECT_TRUE(locked.resultLine()->startsWith("Import failed: SQLite error 5: database is locked"))
            << locked.resultLine()->toStdString();
        EXPECT_EQ(locked.refreshes, 0);
    }
    // Once it lets go, a new run clears the line as it starts and brings all.
    locked.db->holdInserts(true);
    locked.importButton()->click();
    EXPECT_EQ(locked.resultLine(), std::nullopt);
    locked.db->holdInserts(false);
    ASSERT_TRUE(locked.finishes());
    EXPECT_EQ(locked.resultLine(), "Imported 2 captures");
}

TEST(ArchiveImportSectionTest, TheSourceRowAndTheFolderChoice) {
    ImportFixture f;
    f.settings.setArchiveSourcePath(homeFolder() / "OrvendelData");
    EXPECT_EQ(f.child<QLabel>("archiveSource")->toolTip(), "~/OrvendelData");
    EXPECT_EQ(ArchiveImportSection::abbreviatedWithTilde("/srv/archive"), "/srv/archive");
    EXPECT_EQ(ArchiveImportSection::abbreviatedWithTilde(homeFolder()), "~");
    EXPECT_EQ(ArchiveImportSection::abbreviatedWithTilde(homeFolder().string() + "-other/x"),
              QString::fromStdString(homeFolder().string() + "-other/x"));

    // Cancelled: nothing changes; chosen: stored and shown.
    f.change()->click();
    EXPECT_EQ(f.choices, 1);
    EXPECT_EQ(f.settings.archiveSourcePath(), homeFolder() / "OrvendelData");
    f.chosen = "/srv/other archive";
    f.change()->click();
    EXPECT_EQ(f.settings.archiveSourcePath(), "/srv/other archive");
    EXPECT_EQ(f.child<QLabel>("archiveSource")->toolTip(), "/srv/other archive");

    // A long path keeps its beginning and its end on one line, at the width
    // the window gives the section.
    f.section->resize(440, f.section->height());
    const std::string longPath = "/srv/" + std::string(300, 'a') + "/the-end";
    f.settings.setArchiveSourcePath(longPath);
    const QString shown = f.child<QLabel>("archiveSource")->text();
    EXPECT_TRUE(shown.startsWith("/srv/")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("the-end")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
}

TEST(ArchiveImportSectionTest, ARunOutlivesTheSectionAndTheJobWaitsForItsEnd) {
    ImportFixture f;
    test::makeOrvendelArchive(f.archive, rows(3));
    f.db->holdInserts(true);
    f.importButton()->click();
    f.section.reset(); // the window goes away
    f.db->holdInserts(false);
    ASSERT_TRUE(f.finishes());
    EXPECT_EQ(f.job->lastResult(), "Imported 3 captures");
    EXPECT_EQ(f.refreshes, 1);

    // A job destroyed mid-run waits for the importer instead of leaving it
    // calling into nothing.
    f.job->start(f.archive);
    f.job.reset();
    EXPECT_EQ(f.db->store().fetchRecent(50).size(), 3u);
}
