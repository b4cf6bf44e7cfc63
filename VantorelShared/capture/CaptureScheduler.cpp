#include "VantorelShared/capture/CaptureScheduler.h"

#include "VantorelShared/settings/AppSettings.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace vantorel {

namespace {

constexpr std::int64_t secondsPerHour = 3600;

} // namespace

CaptureScheduler::CaptureScheduler(std::shared_ptr<ScreenCapturing> capturer,
                                   std::shared_ptr<OCRProcessing> ocr, std::shared_ptr<DatabaseManaging> db,
                                   std::shared_ptr<ImageEncoding> encoder,
                                   std::shared_ptr<AppSettings> settings, std::filesystem::path storageDir,
                                   ActiveAppBundle activeAppBundle, std::shared_ptr<AISummarizing> summarizer,
                                   std::int64_t failureThreshold, RepeatedFailureHandler onRepeatedFailure,
                                   Clock clock, Sleeper sleeper)
    : m_capturer(std::move(capturer)), m_ocr(std::move(ocr)), m_db(std::move(db)),
      m_encoder(std::move(encoder)), m_settings(std::move(settings)), m_storageDir(std::move(storageDir)),
      m_summarizer(std::move(summarizer)), m_activeAppBundle(std::move(activeAppBundle)),
      m_failureThreshold(failureThreshold), m_onRepeatedFailure(std::move(onRepeatedFailure)),
      m_clock(std::move(clock)), m_sleeper(std::move(sleeper)), m_imageTree(m_storageDir) {}

CaptureScheduler::~CaptureScheduler() {
    // The thread is the last member, so it is joined (after this request)
    // before anything that the loop uses goes away.
    m_stopSource.request_stop();
}

void CaptureScheduler::start() {
    // A second start() while a loop runs leaves that loop alone: two loops
    // would double every capture. After stop(), the old loop is waited for
    // (at most the rest of its tick) and a fresh one begins.
    if (m_timerTask.joinable()) {
        if (!m_stopSource.stop_requested())
            return;
        m_timerTask.join();
    }
    // The stop source is in place before the thread starts, so that stop()
    // may also be called from the loop's own collaborators.
    m_stopSource = std::stop_source();
    m_timerTask = std::jthread([this, stop = m_stopSource.get_token()] { run(stop); });
}

void CaptureScheduler::stop() {
    m_stopSource.request_stop();
}

void CaptureScheduler::run(std::stop_token stop) {
    std::int64_t tickCount = 0;
    while (!stop.stop_requested()) {
        try {
            tick(stop);
        } catch (...) {
            // A failed tick has been counted where it matters; the loop goes on.
        }
        ++tickCount;

        // Integer division; a quotient below 2 (any interval above 1800
        // seconds) cleans up after every tick.
        const std::int64_t quotient = secondsPerHour / captureInterval();
        const std::int64_t cleanupPeriod = quotient < 2 ? 1 : quotient;
        if (tickCount % cleanupPeriod == 0)
            runCleanup(*m_db, *m_settings, m_storageDir);

        // The pause starts when the tick and the cleanup are done, so a slow
        // tick stretches the period and nothing catches up.
        m_sleeper(std::chrono::seconds(captureInterval()), stop);
    }
}

// The settings window never stores an interval below 5, but the preferences
// file can hold anything. An interval of 0 or less would divide by zero in
// the cleanup period and turn the pause into a busy loop, so it is taken as
// the default interval instead.
std::int64_t CaptureScheduler::captureInterval() const {
    const std::int64_t interval = m_settings->captureInterval();
    return interval > 0 ? interval : AppSettings::defaultCaptureInterval;
}

void CaptureScheduler::runCleanup(DatabaseManaging& db, const AppSettings& settings,
                                  const std::filesystem::path& storageDir) {
    const std::optional<std::int64_t> days = settings.retentionDays();
    if (!days || *days <= 0)
        return;
    std::vector<std::string> deletedImages;
    try {
        deletedImages = db.deleteOlderThan(static_cast<double>(*days) * 24.0 * 3600.0);
    } catch (...) {
        // The next cleanup tries again.
        return;
    }
    // After the store's transaction: removing files never holds its lock.
    ImageTree::removeImages(storageDir, deletedImages);
}

void CaptureScheduler::tick() {
    tick(std::stop_token());
}

void CaptureScheduler::tick(const std::stop_token& stop) {
    // A store removed or replaced at its path would take the captures into
    // a file nobody reads. A store that cannot be opened again fails this
    // tick's rows, which counts them.
    try {
        m_db->reopenIfReplaced();
    } catch (...) {
    }
    const std::optional<std::string> appBundle = m_activeAppBundle ? m_activeAppBundle() : std::nullopt;
    if (appBundle) {
        const std::vector<std::string> excluded = m_settings->excludedBundleIDs();
        if (std::find(excluded.begin(), excluded.end(), *appBundle) != excluded.end())
            return;
    }

    std::vector<std::uint32_t> ids = m_settings->enabledDisplayIDs();
    if (ids.empty())
        ids = m_capturer->availableDisplayIDs();

    try {
        m_capturer->captureDisplaysInto(ids, m_frames);
    } catch (...) {
        recordCaptureFailure(std::current_exception());
        throw;
    }

    // A display whose image or row could not be stored ends the tick as a
    // failure: the displays after it are not handled (the disk or the store
    // that failed them is not likely to be back within the tick). A stop ends
    // it too, so that a process asked to end does not first recognise every
    // other display.
    for (const auto& display : m_frames) {
        if (stop.stop_requested())
            return;
        try {
            processDisplay(display, appBundle, stop);
        } catch (...) {
            recordCaptureFailure(std::current_exception());
            throw;
        }
    }
    // Only a tick that stored all it captured ends a run of failures, so a
    // full disk or a store that stays locked reaches the notice too.
    m_consecutiveFailures = 0;
}

void CaptureScheduler::recordCaptureFailure(std::exception_ptr error) {
    ++m_consecutiveFailures;
    // A threshold below 1 would divide by zero; it reports every failure.
    const std::int64_t threshold = std::max<std::int64_t>(m_failureThreshold, 1);
    if (m_consecutiveFailures % threshold == 0 && m_onRepeatedFailure)
        m_onRepeatedFailure(std::move(error), m_consecutiveFailures);
}

void CaptureScheduler::processDisplay(const CapturedDisplay& display,
                                      const std::optional<std::string>& appBundle,
                                      const std::stop_token& stop) {
    std::optional<std::string> text;
    if (m_settings->ocrEnabled()) {
        try {
            text = m_ocr->recognizeDisplayText(display.image, display.displayID);
        } catch (...) {
            // No text for this image; it is still stored.
        }
        // A process that is ending breaks off the recognition: its display
        // is dropped rather than stored as if it showed no text.
        if (stop.stop_requested())
            return;
    }

    std::optional<std::string> summary;
    if (m_settings->claudeEnabled() && m_summarizer && text && !text->empty()) {
        try {
            summary = m_summarizer->summarize(*text);
        } catch (...) {
            // No summary; the capture is still stored.
        }
    }

    std::string imagePath = saveImage(display.image, display.displayID);
    // A row only ever points at a whole image, and an image never stays
    // without its row.
    struct UnsavedImage {
        std::string file;
        ~UnsavedImage() {
            if (!file.empty())
                ::unlink(file.c_str());
        }
    } unsaved{m_storageDir.native() + "/" + imagePath};

    Capture capture;
    capture.capturedAt = m_clock();
    capture.displayID = display.displayID;
    capture.imagePath = std::move(imagePath);
    capture.appBundle = appBundle;
    capture.ocrText = std::move(text);
    capture.aiSummary = std::move(summary);
    capture.isArchived = false;
    m_db->insert(capture);
    unsaved.file.clear();
}

std::string CaptureScheduler::saveImage(const CapturedImage& image, std::uint32_t displayID) {
    // One reading names both the folder and the file.
    const double now = m_clock();
    const double quality = jpegQuality(m_settings->compression());
    return m_imageTree.save(now, displayID, FrameDigest::of(image), quality,
                            [&] { return m_encoder->encodeJPEG(image, quality); });
}

double CaptureScheduler::systemClock() {
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(sinceEpoch).count();
}

void CaptureScheduler::interruptibleSleep(std::chrono::seconds duration, std::stop_token stop) {
    // The steady clock counts in nanoseconds: a wait of more than about 292
    // years would overflow its deadline, so longer pauses are cut to a
    // century, which is the same thing in practice.
    constexpr std::chrono::seconds longest = std::chrono::hours(24 * 365 * 100);
    std::mutex mutex;
    std::condition_variable_any wakeUp;
    std::unique_lock lock(mutex);
    wakeUp.wait_for(lock, stop, std::min(duration, longest), [] { return false; });
}

} // namespace vantorel
