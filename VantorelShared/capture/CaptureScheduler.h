#pragma once

// The capture loop: on its own thread it takes a tick (ask for the frontmost
// application, capture the enabled displays, then for each display recognise
// the text, maybe summarise it, save the JPEG into the dated image tree and
// insert one row), pauses for the capture interval, and every
// max(1, 3600 / interval) ticks deletes the rows older than the retention
// period with their images. It counts consecutive failed ticks (a capture
// that failed, or an image or row that could not be stored) and reports every
// multiple of a threshold through a callback.
//
// Nothing is half stored: a row is inserted only for a whole image (saved
// through the ImageTree), whose file is removed again when the insert fails.
//
// The scheduler holds everything it is given for its whole life. Every
// collaborator, both functions and the settings are used only from the loop's
// thread (or from the thread that calls tick() directly), one call at a time;
// settings are read anew at every use. Releasing the scheduler stops its loop
// and waits for the tick in progress to end.

#include "VantorelShared/capture/AISummarizing.h"
#include "VantorelShared/capture/FrameDigest.h"
#include "VantorelShared/capture/ImageEncoding.h"
#include "VantorelShared/capture/ImageTree.h"
#include "VantorelShared/capture/OCRProcessing.h"
#include "VantorelShared/capture/ScreenCapturing.h"
#include "VantorelShared/store/DatabaseManaging.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace vantorel {

class AppSettings;

class CaptureScheduler {
public:
    // The frontmost application's bundle identifier, or no value.
    using ActiveAppBundle = std::function<std::optional<std::string>()>;
    // Called with the capture error and the new failure count.
    using RepeatedFailureHandler = std::function<void(std::exception_ptr error, std::int64_t count)>;
    // The current time as seconds since 1 January 1970 UTC.
    using Clock = std::function<double()>;
    // Waits for the given time; returns early once `stop` is requested.
    using Sleeper = std::function<void(std::chrono::seconds duration, std::stop_token stop)>;

    // Stores its arguments and nothing else: nothing is read, started or
    // checked. `summarizer` null: no summary is ever requested.
    // `onRepeatedFailure` empty: failures are only counted.
    CaptureScheduler(std::shared_ptr<ScreenCapturing> capturer, std::shared_ptr<OCRProcessing> ocr,
                     std::shared_ptr<DatabaseManaging> db, std::shared_ptr<ImageEncoding> encoder,
                     std::shared_ptr<AppSettings> settings, std::filesystem::path storageDir,
                     ActiveAppBundle activeAppBundle, std::shared_ptr<AISummarizing> summarizer,
                     std::int64_t failureThreshold, RepeatedFailureHandler onRepeatedFailure,
                     Clock clock = systemClock, Sleeper sleeper = interruptibleSleep);
    ~CaptureScheduler();

    CaptureScheduler(const CaptureScheduler&) = delete;
    CaptureScheduler& operator=(const CaptureScheduler&) = delete;

    // Starts the loop on its own thread; its first tick begins at once.
    // While a loop runs, a further start() does nothing.
    void start();
    // Asks the loop to end: a pause ends at once, a tick in progress finishes
    // the display it is storing (a display whose recognition was in progress
    // is dropped) and leaves the rest, and no further tick begins. Returns without waiting; may be called
    // from the loop's own collaborators.
    void stop();

    // One capture pass. Throws the capture error, or the error of the first
    // display that could not be stored (encoding, writing or inserting); each
    // counts as one failure. Call it only while no loop runs.
    void tick();

    // Deletes the rows older than the retention period, when one is set and
    // positive, then the image files of the deleted captured rows that lie
    // in the "captures" tree of `storageDir`. Errors are dropped.
    static void runCleanup(DatabaseManaging& db, const AppSettings& settings,
                           const std::filesystem::path& storageDir);

    static double systemClock();
    static void interruptibleSleep(std::chrono::seconds duration, std::stop_token stop);

private:
    void run(std::stop_token stop);
    // One tick that ends after the display in hand once `stop` is requested.
    void tick(const std::stop_token& stop);
    std::int64_t captureInterval() const;
    void recordCaptureFailure(std::exception_ptr error);
    // Ends without storing anything when `stop` is requested during the
    // recognition.
    void processDisplay(const CapturedDisplay& display, const std::optional<std::string>& appBundle,
                        const std::stop_token& stop);
    // Saves the image into the image tree and gives its path relative to
    // the storage folder. Throws when it could not be encoded or written
    // whole; nothing of it stays on disk then.
    std::string saveImage(const CapturedImage& image, std::uint32_t displayID);

    std::shared_ptr<ScreenCapturing> m_capturer;
    std::shared_ptr<OCRProcessing> m_ocr;
    std::shared_ptr<DatabaseManaging> m_db;
    std::shared_ptr<ImageEncoding> m_encoder;
    std::shared_ptr<AppSettings> m_settings;
    std::filesystem::path m_storageDir;
    std::shared_ptr<AISummarizing> m_summarizer;
    ActiveAppBundle m_activeAppBundle;
    std::int64_t m_failureThreshold;
    RepeatedFailureHandler m_onRepeatedFailure;
    Clock m_clock;
    Sleeper m_sleeper;
    // Only ticks touch it, and ticks never overlap.
    std::int64_t m_consecutiveFailures = 0;
    // Only ticks touch it.
    ImageTree m_imageTree;
    // The last tick's frames: the next tick's are written into their
    // buffers, which spares an idle screen the allocating and clearing of
    // megabytes per display. Only ticks touch it.
    std::vector<CapturedDisplay> m_frames;
    std::stop_source m_stopSource;
    // Last member: joined before the others go away.
    std::jthread m_timerTask;
};

} // namespace vantorel
