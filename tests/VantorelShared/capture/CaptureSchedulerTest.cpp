// The capture loop against the real store (a file in a temporary folder) and
// the real settings (a private suite under the test's XDG_CONFIG_HOME), with
// fakes for the capturer, recogniser, summarizer and encoder, an injected
// clock, and a sleeper that returns at once so hundreds of ticks take
// milliseconds.

#include "VantorelShared/capture/CaptureScheduler.h"

#include "VantorelShared/capture/FrameDigest.h"
#include "tests/VantorelShared/capture/CaptureSchedulerHarness.h"
#include "tests/support/SmallFileSystem.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace vantorel::test {
namespace {

using namespace std::chrono_literals;

TEST_F(CaptureSchedulerTest, FirstTickRunsAtOnceThenPausesForTheInterval) {
    settings->setEnabledDisplayIDs({});
    capturer->available = {};
    makeScheduler();
    runLoop(2);
    const Journal expected = {"tick", "available", "capture", "pause",
                              "tick", "available", "capture", "pause"};
    EXPECT_EQ(*journal, expected);
    EXPECT_EQ(pauses, (std::vector<std::int64_t>{10, 10}));
}

TEST_F(CaptureSchedulerTest, CleanupFollowsEveryPeriodOfTicks) {
    struct Case {
        std::optional<std::int64_t> interval;
        int ticks;
        std::vector<int> cleanups;
        std::int64_t pause;
    };
    const std::vector<Case> cases = {
        {std::nullopt, 721, {360, 720}, 10},
        {5, 721, {720}, 5},
        {1800, 5, {2, 4}, 1800},
        {1801, 3, {1, 2, 3}, 1801},
        {3600, 3, {1, 2, 3}, 3600},
        // Outside what the settings window stores: taken as the default.
        {0, 361, {360}, 10},
        {-5, 361, {360}, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interval ? std::to_string(*c.interval) : "absent");
        if (c.interval)
            settings->setCaptureInterval(*c.interval);
        settings->setRetentionDays(30);
        journal->clear();
        pauses.clear();
        capturer->respond = [](const auto&) { return std::vector<CapturedDisplay>{}; };
        makeScheduler();
        runLoop(c.ticks);
        EXPECT_EQ(ticksAtCleanup(*journal), c.cleanups);
        EXPECT_EQ(count(*journal, "tick"), c.ticks);
        EXPECT_EQ(pauses, std::vector<std::int64_t>(c.ticks, c.pause));
    }
}

TEST_F(CaptureSchedulerTest, ChangedIntervalTakesEffectAfterTheTickInWhichItChanged) {
    settings->setRetentionDays(30);
    capturer->respond = [](const auto&) { return std::vector<CapturedDisplay>{}; };
    onTick = [this](int tick) {
        if (tick == 100)
            settings->setCaptureInterval(60);
    };
    makeScheduler();
    runLoop(125);
    EXPECT_EQ(ticksAtCleanup(*journal), (std::vector<int>{120}));
    std::vector<std::int64_t> expected(99, 10);
    expected.resize(125, 60);
    EXPECT_EQ(pauses, expected);
}

TEST_F(CaptureSchedulerTest, SkippedAndFailedTicksCountTowardsTheCleanup) {
    settings->setCaptureInterval(1800);
    settings->setRetentionDays(1);
    settings->setExcludedBundleIDs({"org.example.Secret"});
    onTick = [this](int tick) {
        frontmostApp = tick % 2 ? std::optional<std::string>("org.example.Secret") : std::nullopt;
    };
    capturer->respond = [](const auto&) -> std::vector<CapturedDisplay> {
        throw std::runtime_error("no access");
    };
    makeScheduler();
    runLoop(4);
    EXPECT_EQ(ticksAtCleanup(*journal), (std::vector<int>{2, 4}));
    EXPECT_EQ(count(*journal, "capture"), 2);
}

TEST_F(CaptureSchedulerTest, RetentionDeletesOnlyForAPositiveNumberOfDays) {
    struct Case {
        std::optional<std::int64_t> days;
        std::vector<double> deletions;
        std::size_t rowsLeft;
    };
    const std::vector<Case> cases = {
        {std::nullopt, {}, 2},
        {0, {}, 2},
        {-3, {}, 2},
        {30, {2592000.0}, 1},
    };
    const double now = CaptureScheduler::systemClock();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.days ? std::to_string(*c.days) : "absent");
        TemporaryDirectory caseFolder;
        auto real = std::make_shared<DatabaseManager>((caseFolder / "captures.sqlite").string());
        RecordingStore recording(real, journal);
        for (double age : {31.0, 29.0}) {
            Capture row;
            row.capturedAt = now - age * 86400;
            row.imagePath = "captures/old.jpg";
            real->insert(row);
        }
        settings->setRetentionDays(c.days);
        CaptureScheduler::runCleanup(recording, *settings, caseFolder.path());
        EXPECT_EQ(recording.deletions, c.deletions);
        EXPECT_EQ(real->fetchRecent(10).size(), c.rowsLeft);
    }
}

TEST_F(CaptureSchedulerTest, ExcludedFrontmostAppSkipsTheTickWithoutTouchingTheFailureCount) {
    settings->setExcludedBundleIDs({"org.example.Secret", "org.example.Bank"});
    struct Case {
        std::optional<std::string> app;
        bool captured;
    };
    const std::vector<Case> cases = {
        {"org.example.Bank", false},
        {"org.example.bank", true}, // exact, case-sensitive match only
        {"org.example", true},
        {std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.app.value_or("no app"));
        journal->clear();
        frontmostApp = c.app;
        makeScheduler();
        scheduler->tick();
        EXPECT_EQ(count(*journal, "capture"), c.captured ? 1 : 0);
    }
    const auto rows = storedRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].appBundle, "org.example.bank");
    EXPECT_EQ(rows[2].appBundle, std::nullopt);

    // Two failures, an excluded tick, one more failure: the third failure in
    // a row is reported.
    capturer->respond = [](const auto&) -> std::vector<CapturedDisplay> {
        throw std::runtime_error("denied");
    };
    makeScheduler();
    frontmostApp = std::nullopt;
    tickIgnoringError();
    tickIgnoringError();
    frontmostApp = "org.example.Secret";
    scheduler->tick();
    EXPECT_TRUE(callbacks.empty());
    frontmostApp = std::nullopt;
    tickIgnoringError();
    EXPECT_EQ(callbacks, (std::vector<Callback>{{3, "denied"}}));
}

TEST_F(CaptureSchedulerTest, EnabledDisplaysDecideWhetherTheActiveOnesAreAsked) {
    struct Case {
        std::vector<std::uint32_t> enabled;
        std::vector<std::uint32_t> available;
        std::vector<std::uint32_t> requested;
        bool askedAvailable;
    };
    const std::vector<Case> cases = {
        {{}, {7, 3}, {7, 3}, true},
        {{}, {}, {}, true},
        {{5, 2}, {7, 3}, {5, 2}, false},
    };
    for (const auto& c : cases) {
        journal->clear();
        capturer->requests.clear();
        settings->setEnabledDisplayIDs(c.enabled);
        capturer->available = c.available;
        makeScheduler();
        scheduler->tick();
        ASSERT_EQ(capturer->requests.size(), 1u);
        EXPECT_EQ(capturer->requests[0], c.requested);
        EXPECT_EQ(count(*journal, "available"), c.askedAvailable ? 1 : 0);
    }
}

TEST_F(CaptureSchedulerTest, RepeatedCaptureFailuresCallBackAtEveryMultipleOfTheThreshold) {
    // F: the capture throws; S: it gives one display; E: it gives none.
    struct Case {
        std::string outcomes;
        std::int64_t threshold;
        std::vector<std::int64_t> reported;
    };
    const std::vector<Case> cases = {
        {"FF", 3, {}},
        {"FFF", 3, {3}},
        {"FFFFFF", 3, {3, 6}},
        {"FFFSFFF", 3, {3, 3}},
        {"FFSFF", 3, {}},
        {"FFEFFF", 3, {3}},
        {"FFF", 1, {1, 2, 3}},
        // A threshold below 1 is outside the contract; it reports every failure.
        {"FF", 0, {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outcomes + " threshold " + std::to_string(c.threshold));
        callbacks.clear();
        makeScheduler(c.threshold);
        for (char outcome : c.outcomes) {
            capturer->respond = [outcome](const auto& ids) -> std::vector<CapturedDisplay> {
                if (outcome == 'F')
                    throw std::runtime_error("capture failed");
                return outcome == 'S' ? displaysWithIDs(ids) : std::vector<CapturedDisplay>{};
            };
            if (outcome == 'F')
                EXPECT_THROW(scheduler->tick(), std::runtime_error);
            else
                EXPECT_NO_THROW(scheduler->tick());
        }
        std::vector<std::int64_t> reported;
        for (const auto& callback : callbacks) {
            reported.push_back(callback.count);
            EXPECT_EQ(callback.error, "capture failed");
        }
        EXPECT_EQ(reported, c.reported);
    }
}

TEST_F(CaptureSchedulerTest, EmptyCaptureStoresNothing) {
    capturer->respond = [](const auto&) { return std::vector<CapturedDisplay>{}; };
    makeScheduler();
    scheduler->tick();
    EXPECT_TRUE(storedRows().empty());
    EXPECT_FALSE(fs::exists(storageDir / "captures"));
}

TEST_F(CaptureSchedulerTest, RecognitionAndSummaryFollowTheirSettings) {
    struct Case {
        const char* name;
        bool ocrEnabled;
        bool claudeEnabled;
        bool hasSummarizer;
        std::function<std::string(std::uint8_t)> recognise;
        std::function<std::string(const std::string&)> summarise;
        std::optional<std::string> ocrText;
        std::optional<std::string> aiSummary;
        Journal work;
    };
    const auto text = [](std::uint8_t) { return std::string("Invoice 42"); };
    const auto summary = [](const std::string& t) { return "about " + t; };
    const auto fails = [](auto&&...) -> std::string { throw std::runtime_error("unavailable"); };
    const std::vector<Case> cases = {
        {"recognition off", false, true, true, text, summary, std::nullopt, std::nullopt, {}},
        {"empty text",
         true,
         true,
         true,
         [](std::uint8_t) { return std::string(); },
         summary,
         "",
         std::nullopt,
         {"recognise 1"}},
        {"summary on",
         true,
         true,
         true,
         text,
         summary,
         "Invoice 42",
         "about Invoice 42",
         {"recognise 1", "summarize Invoice 42"}},
        {"summary off", true, false, true, text, summary, "Invoice 42", std::nullopt, {"recognise 1"}},
        {"no summarizer", true, true, false, text, summary, "Invoice 42", std::nullopt, {"recognise 1"}},
        {"recognition fails", true, true, true, fails, summary, std::nullopt, std::nullopt, {"recognise 1"}},
        {"summary fails",
         true,
         true,
         true,
         text,
         fails,
         "Invoice 42",
         std::nullopt,
         {"recognise 1", "summarize Invoice 42"}},
    };
    settings->setEnabledDisplayIDs({1});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory caseFolder;
        realStore = std::make_shared<DatabaseManager>((caseFolder / "captures.sqlite").string());
        store = std::make_shared<RecordingStore>(realStore, journal);
        journal->clear();
        settings->setOcrEnabled(c.ocrEnabled);
        settings->setClaudeEnabled(c.claudeEnabled);
        withSummarizer = c.hasSummarizer;
        recogniser->respond = c.recognise;
        summarizer->respond = c.summarise;
        makeScheduler();
        scheduler->tick();

        Journal work;
        std::copy_if(journal->begin(), journal->end(), std::back_inserter(work), [](const std::string& e) {
            return e.starts_with("recognise") || e.starts_with("summarize");
        });
        EXPECT_EQ(work, c.work);
        const auto rows = storedRows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].ocrText, c.ocrText);
        EXPECT_EQ(rows[0].aiSummary, c.aiSummary);
        releaseStore();
    }
}

TEST_F(CaptureSchedulerTest, SettingsAreReadAnewForEachDisplay) {
    settings->setEnabledDisplayIDs({1, 2});
    settings->setClaudeEnabled(false);
    // The first recognition switches the summary on (read after the
    // recognition), the recognition off (read before the next one) and the
    // compression to "high" (read when the image is saved).
    recogniser->respond = [this](std::uint8_t tag) {
        settings->setClaudeEnabled(true);
        settings->setOcrEnabled(false);
        settings->setCompression(CompressionLevel::high);
        return "text of " + std::to_string(tag);
    };
    makeScheduler();
    scheduler->tick();
    const Journal expected = {"tick",     "capture",  "recognise 1", "summarize text of 1",
                              "encode 1", "insert 1", "encode 2",    "insert 2"};
    EXPECT_EQ(*journal, expected);
    EXPECT_EQ(encoder->qualities, (std::vector<double>{0.5, 0.5}));
    const auto rows = storedRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].aiSummary, "summary of text of 1");
    EXPECT_EQ(rows[1].ocrText, std::nullopt);
}

TEST_F(CaptureSchedulerTest, JpegQualityFollowsTheStoredCompressionTextExactly) {
    struct Case {
        std::optional<std::string> stored;
        double quality;
    };
    const std::vector<Case> cases = {
        {std::nullopt, 1.0}, {"none", 1.0},   {"low", 0.85},   {"medium", 0.7},
        {"high", 0.5},       {"Medium", 1.0}, {"MEDIUM", 1.0}, {"medium ", 1.0},
    };
    settings->setEnabledDisplayIDs({1});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("absent"));
        encoder->qualities.clear();
        if (c.stored)
            rawPreferences->setValue("compression", *c.stored);
        else
            rawPreferences->removeValue("compression");
        makeScheduler();
        scheduler->tick();
        EXPECT_EQ(encoder->qualities, (std::vector<double>{c.quality}));
    }
}

TEST_F(CaptureSchedulerTest, SavesEachImageIntoTheDatedTreeForTheUserOnly) {
    fs::create_directories(storageDir);
    fs::permissions(storageDir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    settings->setEnabledDisplayIDs({3, 1});
    frontmostApp = "org.example.Editor";
    const TimeZone utc("UTC0");
    clock.now = 1741339200.75; // 2025-03-07 09:20:00.75 UTC
    clock.step = 0.25;
    makeScheduler();
    scheduler->tick();

    const fs::path dayFolder = storageDir / "captures/2025/03/07";
    EXPECT_EQ(readFile(dayFolder / "1741339200_3.jpg"), FakeEncoder::bytesFor(3));
    EXPECT_EQ(readFile(dayFolder / "1741339201_1.jpg"), FakeEncoder::bytesFor(1));
    EXPECT_EQ(modeOf(dayFolder / "1741339200_3.jpg"), 0600u);
    for (const char* made : {"captures", "captures/2025", "captures/2025/03", "captures/2025/03/07"})
        EXPECT_EQ(modeOf(storageDir / made), 0700u) << made;
    EXPECT_EQ(modeOf(storageDir), 0755u); // an existing folder keeps its mode

    const auto rows = storedRows();
    ASSERT_EQ(rows.size(), 2u);
    // Two readings per display: the file is named by the first, the row
    // carries the second.
    EXPECT_EQ(rows[0].imagePath, "captures/2025/03/07/1741339200_3.jpg");
    EXPECT_DOUBLE_EQ(rows[0].capturedAt, 1741339201.0);
    EXPECT_EQ(rows[1].imagePath, "captures/2025/03/07/1741339201_1.jpg");
    EXPECT_DOUBLE_EQ(rows[1].capturedAt, 1741339201.5);
    for (const auto& row : rows) {
        EXPECT_EQ(row.appBundle, "org.example.Editor");
        EXPECT_EQ(row.appName, std::nullopt);
        EXPECT_EQ(row.ocrText, "text of " + std::to_string(row.displayID));
        EXPECT_FALSE(row.isArchived);
        EXPECT_TRUE(row.id.has_value());
    }
}

TEST_F(CaptureSchedulerTest, FolderFollowsTheLocalCalendar) {
    struct Case {
        const char* zone;
        double time;
        std::string path;
        const char* nextReadingDay;
    };
    // 2025-03-07 18:29:59.9 UTC is 23:59:59.9 at UTC+05:30.
    const std::vector<Case> cases = {
        {"VTL-05:30", 1741372199.9, "captures/2025/03/07/1741372199_1.jpg", "2025-03-08"},
        {"UTC0", 1741372199.9, "captures/2025/03/07/1741372199_1.jpg", "2025-03-07"},
        // 2025-01-01 04:59:59.9 UTC is New Year's Eve at UTC-05:00.
        {"VTL+05", 1735707599.9, "captures/2024/12/31/1735707599_1.jpg", "2025-01-01"},
        {"UTC0", 1735707599.9, "captures/2025/01/01/1735707599_1.jpg", "2025-01-01"},
    };
    settings->setEnabledDisplayIDs({1});
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.path);
        const TimeZone zone(c.zone);
        TemporaryDirectory caseFolder;
        storageDir = caseFolder / "data";
        realStore = std::make_shared<DatabaseManager>((caseFolder / "captures.sqlite").string());
        store = std::make_shared<RecordingStore>(realStore, journal);
        clock.now = c.time;
        clock.step = 0.2;
        makeScheduler();
        scheduler->tick();
        const auto rows = storedRows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].imagePath, c.path);
        EXPECT_TRUE(fs::exists(storageDir / c.path));
        const auto capturedAt = static_cast<std::time_t>(std::floor(rows[0].capturedAt));
        std::tm local{};
        ::localtime_r(&capturedAt, &local);
        char day[16];
        std::strftime(day, sizeof day, "%Y-%m-%d", &local);
        EXPECT_STREQ(day, c.nextReadingDay);
        releaseStore();
    }
}

// Holds the store file's write lock, as the other program would.
class OtherWriter {
public:
    explicit OtherWriter(const fs::path& database) {
        EXPECT_EQ(sqlite3_open(database.c_str(), &m_connection), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(m_connection, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    ~OtherWriter() {
        sqlite3_exec(m_connection, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(m_connection);
    }

private:
    sqlite3* m_connection = nullptr;
};

TEST_F(CaptureSchedulerTest, ADisplayThatCannotBeStoredLeavesNeitherFileNorRowAndEndsTheTick) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<OtherWriter>()> breakIt;
        Journal expected;
    };
    const std::vector<Case> cases = {
        {"encoding fails",
         [this] {
             encoder->failForTag = 1;
             return nullptr;
         },
         {"tick", "capture", "recognise 1", "encode 1"}},
        {"the image cannot be written",
         [this] {
             // A file where the image tree's folder belongs.
             fs::create_directories(storageDir);
             std::ofstream(storageDir / "captures") << "not a folder";
             return nullptr;
         },
         {"tick", "capture", "recognise 1", "encode 1"}},
        {"the insert fails",
         [this] { return std::make_unique<OtherWriter>(folder / "captures.sqlite"); },
         {"tick", "capture", "recognise 1", "encode 1", "insert 1"}},
    };
    settings->setEnabledDisplayIDs({1, 2});
    const TimeZone utc("UTC0");
    clock.now = 1741339200.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        journal->clear();
        encoder->failForTag = -1;
        storageDir = folder / c.name;
        makeScheduler();
        {
            const auto held = c.breakIt();
            EXPECT_ANY_THROW(scheduler->tick());
        }
        EXPECT_EQ(*journal, c.expected);
        EXPECT_EQ(filesUnder(storageDir / "captures"), std::vector<std::string>{});
        EXPECT_TRUE(storedRows().empty());
    }
}

TEST_F(CaptureSchedulerTest, DisplaysThatCannotBeStoredCountTowardsTheFailureNotice) {
    // F: the capture throws; B: the image of the first display cannot be
    // encoded; S: both displays are stored.
    struct Case {
        std::string outcomes;
        std::vector<std::int64_t> reported;
    };
    const std::vector<Case> cases = {
        {"BBB", {3}},
        {"FBB", {3}},
        {"BBSBB", {}},
        {"BBBBBB", {3, 6}},
    };
    settings->setEnabledDisplayIDs({1, 2});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outcomes);
        callbacks.clear();
        makeScheduler();
        std::uint8_t frame = 0;
        for (char outcome : c.outcomes) {
            encoder->failForTag = outcome == 'B' ? 1 : -1;
            // A new frame at every tick: an unchanged one needs no encoding.
            capturer->respond = [outcome, frame = ++frame](const auto& ids) -> std::vector<CapturedDisplay> {
                if (outcome == 'F')
                    throw std::runtime_error("capture failed");
                auto displays = displaysWithIDs(ids);
                for (auto& display : displays)
                    display.image.pixels[4] = frame;
                return displays;
            };
            if (outcome == 'S')
                EXPECT_NO_THROW(scheduler->tick());
            else
                EXPECT_ANY_THROW(scheduler->tick());
        }
        std::vector<std::int64_t> reported;
        for (const auto& callback : callbacks)
            reported.push_back(callback.count);
        EXPECT_EQ(reported, c.reported);
    }
}

TEST_F(CaptureSchedulerTest, AnImageNeverReplacesAnExistingFile) {
    settings->setEnabledDisplayIDs({1});
    const TimeZone utc("UTC0");
    clock.now = 1741339200.0;
    clock.step = 0.1;
    // What a run killed earlier in the same second left.
    const fs::path dayFolder = storageDir / "captures/2025/03/07";
    fs::create_directories(dayFolder);
    std::ofstream(dayFolder / "1741339200_1.jpg") << "the earlier run's image";

    makeScheduler();
    scheduler->tick();
    scheduler->tick();

    const auto rows = storedRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].imagePath, "captures/2025/03/07/1741339200_1-2.jpg");
    EXPECT_EQ(rows[1].imagePath, "captures/2025/03/07/1741339200_1-3.jpg");
    const std::string earlier = "the earlier run's image";
    EXPECT_EQ(readFile(dayFolder / "1741339200_1.jpg"),
              std::vector<std::uint8_t>(earlier.begin(), earlier.end()));
    for (const auto& row : rows)
        EXPECT_EQ(readFile(storageDir / row.imagePath), FakeEncoder::bytesFor(1)) << row.imagePath;
}

// A full disk under the image tree, under the store, or under both as in a
// user's data folder: no tick stores a broken image or leaves an image
// without its row, the user hears of it after three failed ticks, and
// capturing goes on once there is room again.
TEST_F(CaptureSchedulerTest, AFullFileSystemStoresNothingBrokenAndIsNotified) {
    if (const auto reason = SmallFileSystem::unavailableReason())
        GTEST_SKIP() << "no small file system to fill here: " << *reason;
    enum class Full { imageTree, storeFile, dataFolder };
    const std::pair<Full, const char*> cases[] = {
        {Full::imageTree, "the image tree's file system"},
        {Full::storeFile, "the store's file system"},
        {Full::dataFolder, "the data folder's file system"},
    };
    settings->setEnabledDisplayIDs({1});
    encoder->extraBytes = 16 * 1024;
    std::uint8_t frame = 0;
    capturer->respond = [&frame](const auto& ids) {
        auto displays = displaysWithIDs(ids);
        for (auto& display : displays)
            display.image.pixels[4] = ++frame;
        return displays;
    };
    // New words at every tick, so that each insert grows the index.
    int reading = 0;
    recogniser->respond = [&reading](std::uint8_t) {
        std::string text;
        ++reading;
        for (int word = 0; word < 2000; ++word)
            text += "w" + std::to_string(reading) + "x" + std::to_string(word) + " ";
        return text;
    };
    for (const auto& [full, name] : cases) {
        SCOPED_TRACE(name);
        releaseStore();
        const fs::path root = folder / ("case" + std::to_string(static_cast<int>(full)));
        storageDir = root / "data";
        const fs::path storeFolder = full == Full::dataFolder ? storageDir : root / "store";
        const fs::path mounted = full == Full::imageTree ? storageDir / "captures" : storeFolder;
        SmallFileSystem disk(mounted, 4 << 20);
        fs::create_directories(storeFolder);
        realStore =
            std::make_shared<DatabaseManager>((storeFolder / "captures.sqlite").string(),
                                              StoreLockWaits{.write = std::chrono::milliseconds(100)});
        store = std::make_shared<RecordingStore>(realStore, journal);
        callbacks.clear();
        makeScheduler();

        EXPECT_NO_THROW(scheduler->tick());
        EXPECT_NO_THROW(scheduler->tick());
        disk.fill();
        for (int tick = 0; tick < 4; ++tick)
            EXPECT_ANY_THROW(scheduler->tick());
        ASSERT_EQ(callbacks.size(), 1u);
        EXPECT_EQ(callbacks[0].count, 3);
        disk.empty();
        EXPECT_NO_THROW(scheduler->tick());

        const auto rows = storedRows();
        EXPECT_EQ(rows.size(), 3u);
        std::vector<std::string> paths;
        for (const auto& row : rows) {
            paths.push_back(fs::relative(storageDir / row.imagePath, storageDir / "captures").string());
            // Whole: the fake encoder writes the frame's number into each image.
            const auto bytes = readFile(storageDir / row.imagePath);
            ASSERT_EQ(bytes.size(), encoder->extraBytes + 5) << row.imagePath;
            EXPECT_EQ(bytes, FakeEncoder::bytesFor(1, bytes[3], encoder->extraBytes)) << row.imagePath;
        }
        std::sort(paths.begin(), paths.end());
        auto files = filesUnder(storageDir / "captures");
        std::erase_if(files, [](const std::string& file) { return file.ends_with(".filler"); });
        EXPECT_EQ(files, paths);

        releaseStore();
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open((storeFolder / "captures.sqlite").c_str(), &raw), SQLITE_OK);
        for (const char* check :
             {"PRAGMA integrity_check", "INSERT INTO captures_fts(captures_fts) VALUES('integrity-check')"})
            EXPECT_EQ(sqlite3_exec(raw, check, nullptr, nullptr, nullptr), SQLITE_OK)
                << check << ": " << sqlite3_errmsg(raw);
        sqlite3_close(raw);
    }
}

TEST_F(CaptureSchedulerTest, RetentionRemovesTheExpiredCapturesImagesInTheTreeAndNothingElse) {
    const double now = CaptureScheduler::systemClock();
    const fs::path outside = folder / "outside";
    fs::create_directories(outside / "screenshots");
    fs::create_directories(storageDir / "captures/2025/01/01");
    fs::create_directories(storageDir / "captures/2025/03/07");
    // A folder of the tree that is a link to elsewhere.
    fs::create_directory_symlink(outside, storageDir / "captures/linked");
    struct Row {
        std::string imagePath;
        double ageInDays;
        bool archived;
        bool fileStays;
    };
    const std::vector<Row> rows = {
        {"captures/2025/01/01/1_1.jpg", 40, false, false},
        {"captures/2025/03/07/2_1.jpg", 1, false, true},
        {(outside / "screenshots/archived.png").string(), 40, true, true},
        {(outside / "absolute.jpg").string(), 40, false, true},
        {"captures/../../outside/climbing.jpg", 40, false, true},
        {"captures/linked/linked.jpg", 40, false, true},
        {"captures/2025/01/01/missing.jpg", 40, false, false},
    };
    for (const auto& row : rows) {
        const fs::path file =
            fs::path(row.imagePath).is_absolute() ? fs::path(row.imagePath) : storageDir / row.imagePath;
        if (row.imagePath.find("missing") == std::string::npos)
            std::ofstream(file) << "image";
        Capture capture;
        capture.capturedAt = now - row.ageInDays * 86400;
        capture.imagePath = row.imagePath;
        capture.isArchived = row.archived;
        realStore->insert(capture);
    }
    settings->setRetentionDays(30);
    CaptureScheduler::runCleanup(*realStore, *settings, storageDir);

    for (const auto& row : rows) {
        const fs::path file =
            fs::path(row.imagePath).is_absolute() ? fs::path(row.imagePath) : storageDir / row.imagePath;
        EXPECT_EQ(fs::exists(file), row.fileStays) << row.imagePath;
    }
    const auto left = storedRows();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].imagePath, "captures/2025/03/07/2_1.jpg");
}

TEST_F(CaptureSchedulerTest, AnUnchangedFrameIsSavedAsASecondNameOfItsDisplaysPreviousFile) {
    settings->setEnabledDisplayIDs({1, 2});
    makeScheduler();
    const auto inode = [this](const Capture& row) {
        struct stat info {};
        EXPECT_EQ(::stat((storageDir / row.imagePath).c_str(), &info), 0) << row.imagePath;
        return info.st_ino;
    };
    const auto tickAt = [&](double seconds) {
        clock.now = seconds;
        scheduler->tick();
    };
    tickAt(1741339200);
    tickAt(1741339210); // the same two frames
    auto rows = storedRows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(count(*journal, "encode 1"), 1);
    EXPECT_EQ(count(*journal, "encode 2"), 1);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_NE(rows[i].imagePath, rows[i + 2].imagePath);
        EXPECT_EQ(inode(rows[i]), inode(rows[i + 2])) << "a link, not a second encoding";
    }
    EXPECT_NE(inode(rows[0]), inode(rows[1])) << "each display links to its own file";

    // Removing one name leaves the other with the whole image.
    fs::remove(storageDir / rows[2].imagePath);
    EXPECT_EQ(readFile(storageDir / rows[0].imagePath), FakeEncoder::bytesFor(1));

    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const std::vector<Case> cases = {
        {"the previous file is gone", [] {}},
        {"the frame changed",
         [this] {
             capturer->respond = [](const std::vector<std::uint32_t>& ids) {
                 auto displays = displaysWithIDs(ids);
                 displays[0].image.pixels[4] = 9;
                 return displays;
             };
         }},
        {"the compression changed", [this] { settings->setCompression(CompressionLevel::high); }},
    };
    double now = 1741339220;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        journal->clear();
        tickAt(now += 10);
        EXPECT_EQ(count(*journal, "encode 1"), 1);
        EXPECT_EQ(count(*journal, "encode 2"), c.what == std::string("the compression changed") ? 1 : 0);
    }
    rows = storedRows();
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(readFile(storageDir / rows[8].imagePath), FakeEncoder::bytesFor(1));
}

TEST_F(CaptureSchedulerTest, StopDuringAPauseEndsTheLoopWithoutAnotherTick) {
    std::promise<void> pausing;
    pauseBehaviour = [&](std::chrono::seconds duration, std::stop_token stop) {
        pausing.set_value();
        CaptureScheduler::interruptibleSleep(duration, std::move(stop));
    };
    settings->setCaptureInterval(3600);
    makeScheduler();
    scheduler->start();
    ASSERT_EQ(pausing.get_future().wait_for(60s), std::future_status::ready);
    // A second start() while the loop runs leaves that loop alone.
    scheduler->start();
    scheduler->stop();
    scheduler.reset(); // returns only once the loop has ended
    EXPECT_EQ(count(*journal, "tick"), 1);
    EXPECT_EQ(pauses, (std::vector<std::int64_t>{3600}));
}

TEST_F(CaptureSchedulerTest, StopDuringATickStoresTheDisplayInHandAndLeavesTheRest) {
    settings->setEnabledDisplayIDs({1, 2, 3});
    settings->setClaudeEnabled(true);
    withSummarizer = true;
    // The stop comes while the second display is being summarised: its text
    // is read, so it is stored whole.
    summarizer->respond = [this](const std::string& text) {
        if (text == "text of 2")
            scheduler->stop();
        return "summary of " + text;
    };
    makeScheduler();
    runLoop(1);
    const Journal expected = {"tick",     "capture",  "recognise 1", "summarize text of 1",
                              "encode 1", "insert 1", "recognise 2", "summarize text of 2",
                              "encode 2", "insert 2", "pause"};
    EXPECT_EQ(*journal, expected);
    EXPECT_EQ(storedRows().size(), 2u);

    // A tick called directly has no loop to stop it: every display is stored.
    journal->clear();
    summarizer->respond = [](const std::string& text) { return "summary of " + text; };
    makeScheduler().stop();
    scheduler->tick();
    EXPECT_EQ(count(*journal, "insert 3"), 1);
}

TEST_F(CaptureSchedulerTest, StopDuringARecognitionDropsThatDisplayRatherThanStoreItWithoutText) {
    settings->setEnabledDisplayIDs({1, 2, 3});
    // A process that is ending breaks the recognition off: the recogniser
    // fails, as a cancelled one does.
    recogniser->respond = [this](std::uint8_t tag) -> std::string {
        if (tag == 2) {
            scheduler->stop();
            throw std::runtime_error("cancelled");
        }
        return "text of " + std::to_string(tag);
    };
    makeScheduler();
    runLoop(1);
    const Journal expected = {"tick",     "capture",     "recognise 1", "encode 1",
                              "insert 1", "recognise 2", "pause"};
    EXPECT_EQ(*journal, expected);
    const auto rows = storedRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].displayID, 1u);
}

TEST_F(CaptureSchedulerTest, StartAfterStopBeginsAFreshLoop) {
    capturer->respond = [](const auto&) { return std::vector<CapturedDisplay>{}; };
    makeScheduler();
    stopAfterPauses = 1;
    scheduler->start();
    waitForStops(1);
    scheduler->start(); // waits for the stopped loop to end, then starts anew
    waitForStops(2);
    scheduler.reset();
    EXPECT_EQ(count(*journal, "tick"), 2);
}

TEST(CaptureSchedulerPauseTest, EndsAtOnceOnceStopIsRequested) {
    // Also for a stored interval far beyond what the settings window allows,
    // whose deadline would not fit the steady clock.
    for (const auto duration : {10s, std::chrono::seconds(3600), std::chrono::seconds::max()}) {
        std::stop_source stop;
        stop.request_stop();
        CaptureScheduler::interruptibleSleep(duration, stop.get_token());
    }
}

// A capturer that writes each frame into the buffer the scheduler kept from
// the last tick and hashes it on the way, as the X11 one does. A frame that
// changed in a reused buffer is stored as changed, an unchanged one as a
// second name of the last file.
TEST_F(CaptureSchedulerTest, AFrameWrittenIntoTheLastTicksBufferIsStoredByItsOwnPixels) {
    struct ReusingCapturer : FakeCapturer {
        using FakeCapturer::FakeCapturer;
        void captureDisplaysInto(const std::vector<std::uint32_t>& ids,
                                 std::vector<CapturedDisplay>& displays) override {
            const std::vector<CapturedDisplay> fresh = captureDisplays(ids);
            reusedBuffers += displays.size() == fresh.size() ? 1 : 0;
            displays.resize(fresh.size());
            for (std::size_t i = 0; i < fresh.size(); ++i) {
                CapturedImage& into = displays[i].image;
                if (into.pixels.size() == fresh[i].image.pixels.size())
                    std::copy(fresh[i].image.pixels.begin(), fresh[i].image.pixels.end(),
                              into.pixels.begin());
                else
                    into.pixels = fresh[i].image.pixels;
                into.width = fresh[i].image.width;
                into.height = fresh[i].image.height;
                into.bytesPerRow = fresh[i].image.bytesPerRow;
                FrameHasher hasher;
                hasher.add(into.pixels.data(), into.pixels.size());
                into.pixelsHash = hasher.finish();
                displays[i].displayID = fresh[i].displayID;
            }
        }
        int reusedBuffers = 0;
    };
    auto reusing = std::make_shared<ReusingCapturer>(journal);
    capturer = reusing;
    encoder->extraBytes = 1; // the frame's byte in the file
    settings->setEnabledDisplayIDs({1});
    makeScheduler();

    struct Tick {
        std::uint8_t frame; // the byte that tells frames apart
        bool encoded;       // a new file, not a second name of the last one
    };
    const std::vector<Tick> ticks = {{0, true}, {0, false}, {7, true}, {7, false}, {0, true}, {9, true}};
    double now = 1741339200;
    for (const auto& tick : ticks) {
        SCOPED_TRACE("frame " + std::to_string(tick.frame));
        capturer->respond = [frame = tick.frame](const std::vector<std::uint32_t>& ids) {
            auto displays = displaysWithIDs(ids);
            displays[0].image.pixels[4] = frame;
            return displays;
        };
        journal->clear();
        clock.now = now += 10;
        scheduler->tick();
        EXPECT_EQ(count(*journal, "encode 1"), tick.encoded ? 1 : 0);
        const auto rows = storedRows();
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(readFile(storageDir / rows.back().imagePath), FakeEncoder::bytesFor(1, tick.frame, 1));
    }
    EXPECT_EQ(reusing->reusedBuffers, static_cast<int>(ticks.size()) - 1)
        << "each tick had the last one's buffers";
}

} // namespace
} // namespace vantorel::test
