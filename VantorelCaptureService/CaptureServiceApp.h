#pragma once

// The capture service's app object and composition root: the one place where
// the implementations behind the capture loop's collaborators are chosen.
// Its constructor opens the data folder, the store and the settings, builds
// the scheduler and starts it when the screen may be recorded. It runs on the
// program's main thread; the loop then runs on the scheduler's own thread.
// A store that cannot be opened ends the process with a fatal report.

#include "VantorelCaptureService/summary/ClaudeAISummarizer.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

namespace vantorel {

class CaptureScheduler;
class DesktopNotifier;
class ScreenCapturing;
class TesseractOCRProcessor;

// What a test build may change about the service. The shipped program always
// runs with the defaults and reads no option or variable for them.
struct CaptureServiceConfiguration {
    // Scheme and authority of the AI vendor's Messages API.
    std::string aiEndpointBase = ClaudeAISummarizer::defaultEndpointBase;
};

class CaptureServiceApp {
public:
    explicit CaptureServiceApp(const CaptureServiceConfiguration& configuration = {});
    ~CaptureServiceApp();
    CaptureServiceApp(const CaptureServiceApp&) = delete;
    CaptureServiceApp& operator=(const CaptureServiceApp&) = delete;

    CaptureScheduler& scheduler() const { return *m_scheduler; }
    ScreenCapturing& capturer() const { return *m_capturer; }

    // Ends the capture loop for a process that is ending: a pause ends at
    // once, and a recognition in progress is broken off within a word of the
    // engine; the display in hand is then dropped rather than stored without
    // its text. Returns without waiting; releasing the app waits for the loop.
    void stop();
    // Whether the loop is reading an image: nothing is written meanwhile, and
    // after stop() nothing of that image will be.
    bool recognising() const;

private:
    std::shared_ptr<TesseractOCRProcessor> m_recogniser;
    std::unique_ptr<CaptureScheduler> m_scheduler;
    std::shared_ptr<ScreenCapturing> m_capturer;
};

// The capture loop's repeated-failure callback: tells the user at once that
// `count` captures in a row have failed, or, when the last failure was the
// saving of the image or its row, that they could not be saved and why. One
// notification per streak of failures (a count of `threshold` or less starts
// a new one), updated in place with the count rather than stacked. A missing
// or refusing notification server is ignored. Called from one thread at a
// time.
class CaptureFailureNotices {
public:
    CaptureFailureNotices(std::shared_ptr<DesktopNotifier> notifier, std::int64_t threshold);
    void operator()(std::exception_ptr error, std::int64_t count);

private:
    std::shared_ptr<DesktopNotifier> m_notifier;
    std::int64_t m_threshold;
    std::int64_t m_streak = 0;
};

} // namespace vantorel
