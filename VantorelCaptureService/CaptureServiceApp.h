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
// `count` captures in a row have failed. The error is not shown; a missing or
// refusing notification server is ignored.
void postCaptureFailureNotification(DesktopNotifier& notifier, std::exception_ptr error, std::int64_t count);

} // namespace vantorel
