#pragma once

// What the capture loop's tests share: stand-ins for the loop's
// collaborators and a fixture that builds a scheduler on the real store and
// the real settings with them.
//
// Each stand-in answers through a replaceable function and writes what it
// was asked into a shared journal, so that a test can check the order of
// events across collaborators. They are called from one thread at a time:
// the loop's, or the test's own when it calls tick() directly; the test reads
// them after the loop has ended.

#include "VantorelShared/capture/AISummarizing.h"
#include "VantorelShared/capture/CaptureScheduler.h"
#include "VantorelShared/capture/ImageEncoding.h"
#include "VantorelShared/capture/OCRProcessing.h"
#include "VantorelShared/capture/ScreenCapturing.h"
#include "VantorelShared/platform/dbus/SecretServiceStore.h"
#include "VantorelShared/settings/AppSettings.h"
#include "VantorelShared/settings/PreferencesStore.h"
#include "VantorelShared/store/DatabaseManager.h"
#include "VantorelShared/store/DatabaseManaging.h"
#include "tests/support/TemporaryDirectory.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace vantorel::test {

using Journal = std::vector<std::string>;

// A 2 x 1 image whose first byte tells the displays apart in the fakes.
inline CapturedImage taggedImage(std::uint8_t tag) {
    return CapturedImage(2, 1, 8, {tag, 0, 0, 255, 0, 0, 0, 255});
}

inline std::uint8_t tagOf(const CapturedImage& image) {
    return image.pixels.empty() ? 0 : image.pixels[0];
}

inline std::vector<CapturedDisplay> displaysWithIDs(const std::vector<std::uint32_t>& ids) {
    std::vector<CapturedDisplay> displays;
    for (auto id : ids)
        displays.push_back({id, taggedImage(static_cast<std::uint8_t>(id))});
    return displays;
}

struct FakeCapturer : ScreenCapturing {
    explicit FakeCapturer(std::shared_ptr<Journal> j) : journal(std::move(j)) {}

    std::vector<CapturedDisplay> captureDisplays(const std::vector<std::uint32_t>& ids) override {
        journal->push_back("capture");
        requests.push_back(ids);
        return respond(ids);
    }
    std::vector<std::uint32_t> availableDisplayIDs() override {
        journal->push_back("available");
        return available;
    }

    std::shared_ptr<Journal> journal;
    std::function<std::vector<CapturedDisplay>(const std::vector<std::uint32_t>&)> respond =
        [](const std::vector<std::uint32_t>& ids) { return displaysWithIDs(ids); };
    std::vector<std::uint32_t> available = {1};
    std::vector<std::vector<std::uint32_t>> requests;
};

struct FakeRecogniser : OCRProcessing {
    explicit FakeRecogniser(std::shared_ptr<Journal> j) : journal(std::move(j)) {}

    std::string recognizeText(const CapturedImage& image) override {
        journal->push_back("recognise " + std::to_string(tagOf(image)));
        return respond(tagOf(image));
    }

    std::shared_ptr<Journal> journal;
    std::function<std::string(std::uint8_t tag)> respond = [](std::uint8_t tag) {
        return "text of " + std::to_string(tag);
    };
};

struct FakeSummarizer : AISummarizing {
    explicit FakeSummarizer(std::shared_ptr<Journal> j) : journal(std::move(j)) {}

    std::string summarize(const std::string& ocrText) override {
        journal->push_back("summarize " + ocrText);
        return respond(ocrText);
    }

    std::shared_ptr<Journal> journal;
    std::function<std::string(const std::string&)> respond = [](const std::string& text) {
        return "summary of " + text;
    };
};

struct FakeEncoder : ImageEncoding {
    explicit FakeEncoder(std::shared_ptr<Journal> j) : journal(std::move(j)) {}

    std::vector<std::uint8_t> encodeJPEG(const CapturedImage& image, double quality) override {
        journal->push_back("encode " + std::to_string(tagOf(image)));
        qualities.push_back(quality);
        if (failForTag == tagOf(image))
            throw ImageEncodingError();
        return bytesFor(tagOf(image), image.pixels.size() > 4 ? image.pixels[4] : 0, extraBytes);
    }

    // With `extra` bytes of `frame` inside, for images of a size that fills a disk.
    static std::vector<std::uint8_t> bytesFor(std::uint8_t tag, std::uint8_t frame = 0,
                                              std::size_t extra = 0) {
        std::vector<std::uint8_t> bytes = {0xff, 0xd8, tag};
        bytes.insert(bytes.end(), extra, frame);
        bytes.insert(bytes.end(), {0xff, 0xd9});
        return bytes;
    }

    std::shared_ptr<Journal> journal;
    std::vector<double> qualities;
    int failForTag = -1;
    std::size_t extraBytes = 0;
};

// Passes everything to the real store and notes each retention deletion.
struct RecordingStore : DatabaseManaging {
    RecordingStore(std::shared_ptr<DatabaseManaging> s, std::shared_ptr<Journal> j)
        : store(std::move(s)), journal(std::move(j)) {}

    void insert(Capture& capture) override {
        journal->push_back("insert " + std::to_string(capture.displayID));
        store->insert(capture);
    }
    std::vector<Capture> search(std::string_view query) override { return store->search(query); }
    std::vector<Capture> fetchRecent(std::int64_t limit) override { return store->fetchRecent(limit); }
    std::vector<std::string> deleteOlderThan(double seconds) override {
        journal->push_back("cleanup");
        deletions.push_back(seconds);
        return store->deleteOlderThan(seconds);
    }
    std::int64_t totalDiskSize(const std::filesystem::path& folder) override {
        return store->totalDiskSize(folder);
    }
    std::unordered_set<std::string> fetchImagePaths() override { return store->fetchImagePaths(); }

    std::shared_ptr<DatabaseManaging> store;
    std::shared_ptr<Journal> journal;
    std::vector<double> deletions;
};

namespace fs = std::filesystem;

// Sets the process's time zone (a POSIX TZ text, no zone files needed) for
// its lifetime, then puts the previous one back.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        if (const char* current = std::getenv("TZ"))
            m_previous = current;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TimeZone() {
        if (m_previous)
            ::setenv("TZ", m_previous->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    std::optional<std::string> m_previous;
};

// Each reading advances the time, so the two readings per display differ.
struct FakeClock {
    double now = 0;
    double step = 0.25;
    double read() {
        const double t = now;
        now += step;
        return t;
    }
};

inline std::vector<std::uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline unsigned modeOf(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// The tick numbers (counted from 1) after which a cleanup ran.
inline std::vector<int> ticksAtCleanup(const Journal& journal) {
    std::vector<int> result;
    int ticks = 0;
    for (const auto& event : journal) {
        if (event == "tick")
            ++ticks;
        else if (event == "cleanup")
            result.push_back(ticks);
    }
    return result;
}

// Every regular file under `folder`, relative to it.
inline std::vector<std::string> filesUnder(const fs::path& folder) {
    std::vector<std::string> files;
    std::error_code error;
    for (fs::recursive_directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error))
        if (entry->is_regular_file())
            files.push_back(fs::relative(entry->path(), folder).string());
    std::sort(files.begin(), files.end());
    return files;
}

inline int count(const Journal& journal, const std::string& event) {
    return static_cast<int>(std::count(journal.begin(), journal.end(), event));
}

class CaptureSchedulerTest : public ::testing::Test {
protected:
    CaptureSchedulerTest() {
        // A fresh suite for every test, also when tests are repeated.
        static int testNumber = 0;
        const std::string suite = "test.CaptureScheduler." + std::to_string(++testNumber);
        settings = std::make_shared<AppSettings>(PreferencesStore::forSuite(suite),
                                                 std::make_shared<SecretServiceStore>());
        rawPreferences = std::make_shared<PreferencesStore>(PreferencesStore::suiteFolder(suite));
        // A short wait for the write lock: a test that holds it to make an
        // insert fail need not wait the store's real few seconds.
        realStore = std::make_shared<DatabaseManager>(
            (folder / "captures.sqlite").string(), StoreLockWaits{.write = std::chrono::milliseconds(100)});
        store = std::make_shared<RecordingStore>(realStore, journal);
        clock.now = CaptureScheduler::systemClock();
    }

    ~CaptureSchedulerTest() override { scheduler.reset(); }

    CaptureScheduler& makeScheduler(std::int64_t threshold = 3) {
        scheduler = std::make_unique<CaptureScheduler>(
            capturer, recogniser, store, encoder, settings, storageDir,
            [this]() -> std::optional<std::string> {
                journal->push_back("tick");
                if (onTick)
                    onTick(count(*journal, "tick"));
                return frontmostApp;
            },
            withSummarizer ? summarizer : nullptr, threshold,
            [this](std::exception_ptr error, std::int64_t failures) {
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& e) {
                    callbacks.push_back({failures, e.what()});
                }
            },
            [this] { return clock.read(); },
            [this](std::chrono::seconds duration, std::stop_token stop) { pause(duration, stop); });
        return *scheduler;
    }

    // Starts the loop and lets it run until it has paused `pauseCount` times.
    void runLoop(int pauseCount) {
        stopAfterPauses = pauseCount;
        stopsRequested = 0;
        scheduler->start();
        waitForStops(1);
        scheduler.reset(); // joins the loop
    }

    void waitForStops(int stops) {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(stopped.wait_for(lock, std::chrono::seconds(60), [&] { return stopsRequested >= stops; }))
            << "the loop did not reach its pauses";
    }

    std::vector<Capture> storedRows() {
        auto rows = realStore->fetchRecent(1000);
        std::reverse(rows.begin(), rows.end()); // oldest first
        return rows;
    }

    // Lets go of a store whose folder is about to be removed.
    void releaseStore() {
        scheduler.reset();
        store.reset();
        realStore.reset();
    }

    void tickIgnoringError() {
        try {
            scheduler->tick();
        } catch (...) {
        }
    }

    TemporaryDirectory folder;
    fs::path storageDir = folder / "data";
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::shared_ptr<AppSettings> settings;
    // The same suite, for values the settings' setters never store.
    std::shared_ptr<PreferencesStore> rawPreferences;
    std::shared_ptr<DatabaseManager> realStore;
    std::shared_ptr<RecordingStore> store;
    std::shared_ptr<FakeCapturer> capturer = std::make_shared<FakeCapturer>(journal);
    std::shared_ptr<FakeRecogniser> recogniser = std::make_shared<FakeRecogniser>(journal);
    std::shared_ptr<FakeSummarizer> summarizer = std::make_shared<FakeSummarizer>(journal);
    std::shared_ptr<FakeEncoder> encoder = std::make_shared<FakeEncoder>(journal);
    bool withSummarizer = true;
    std::optional<std::string> frontmostApp;
    std::function<void(int tick)> onTick;
    FakeClock clock;
    struct Callback {
        std::int64_t count;
        std::string error;
        bool operator==(const Callback&) const = default;
    };
    std::vector<Callback> callbacks;
    std::vector<std::int64_t> pauses;
    std::function<void(std::chrono::seconds, std::stop_token)> pauseBehaviour;
    // The sleeper stops the loop from its pause number stopAfterPauses on.
    int stopAfterPauses = -1;
    std::mutex mutex;
    std::condition_variable stopped;
    int stopsRequested = 0;
    std::unique_ptr<CaptureScheduler> scheduler;

private:
    void pause(std::chrono::seconds duration, std::stop_token stop) {
        journal->push_back("pause");
        pauses.push_back(duration.count());
        if (pauseBehaviour)
            pauseBehaviour(duration, stop);
        if (stopAfterPauses > 0 && static_cast<int>(pauses.size()) >= stopAfterPauses) {
            scheduler->stop();
            std::lock_guard lock(mutex);
            ++stopsRequested;
            stopped.notify_all();
        }
    }
};

} // namespace vantorel::test
