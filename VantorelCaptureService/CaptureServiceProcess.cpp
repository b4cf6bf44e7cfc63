#include "VantorelCaptureService/CaptureServiceProcess.h"

#include "VantorelCaptureService/ServiceInstanceLock.h"
#include "VantorelCaptureService/recognition/TesseractOCRProcessor.h"
#include "VantorelShared/capture/CaptureScheduler.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <pthread.h>

namespace vantorel {

namespace {

// Every tick takes the same large blocks (a frame of 8 MB per full-HD display,
// its grey copy and the recogniser's work on it, the engine's page images)
// and frees them again. By default the allocator hands blocks this large
// back to the system at once, and the next tick faults every page of them in
// again, zeroed: on a virtual machine that cost as much CPU as reading the
// changed line. Kept instead, they are reused; resident memory then stays at
// the level of a tick rather than dropping between ticks. The far larger
// needs of reading a whole frame are handed back after each such reading.
void keepLargeBlocksBetweenTicks() {
    constexpr int largestKeptBlock = 32 * 1024 * 1024; // the allocator's upper bound
    constexpr int mostFreeMemoryKept = 64 * 1024 * 1024;
    ::mallopt(M_MMAP_THRESHOLD, largestKeptBlock);
    ::mallopt(M_TRIM_THRESHOLD, mostFreeMemoryKept);
}

} // namespace

int runCaptureService(char** argv, const CaptureServiceConfiguration& configuration) {
    try {
        ensureSingleThreadedRecognition(argv);
    } catch (const TextRecognitionError&) {
        // The program could not start itself again: recognition then uses
        // more cores than it should, but capturing still works.
    }

    keepLargeBlocksBetweenTicks();

    // Taken after the restart above, which would have dropped it. A second
    // service is not an error: the one running captures for both.
    const ServiceInstanceLock instance(ServiceInstanceLock::defaultLockFile());
    if (instance.state() == ServiceInstanceLock::State::heldElsewhere) {
        std::fputs("A capture service is already running.\n", stderr);
        return 0;
    }

    // Blocked before the first thread starts, so that every thread inherits
    // the mask and the signals reach only the wait below.
    sigset_t endSignals;
    sigemptyset(&endSignals);
    sigaddset(&endSignals, SIGTERM);
    sigaddset(&endSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);

    CaptureServiceApp app(configuration);
    int received = 0;
    while (sigwait(&endSignals, &received) != 0) {
    }
    app.stop();
    // The engine breaks a recognition off at its next word, but not during
    // the page layout analysis before the first one, which takes half a
    // second on a dense screen. While the loop recognises, it writes nothing,
    // and once stopped it drops that display and reads no other: nothing is
    // left to finish, so the process ends at once rather than wait for the
    // engine.
    if (app.recognising())
        std::_Exit(0);
    // Leaving the scope releases the app, whose scheduler waits for its loop.
    return 0;
}

} // namespace vantorel
