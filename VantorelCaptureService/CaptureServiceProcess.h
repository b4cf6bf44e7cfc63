#pragma once

#include "VantorelCaptureService/CaptureServiceApp.h"

namespace vantorel {

// The capture service's process: limits recognition to one core, makes sure
// it is the user's only capture service (a second one says so in one line on
// standard error and gives the exit status 0), builds the app, captures until
// SIGTERM or SIGINT arrives, then stops the loop (a recognition in progress
// is broken off and its display dropped, a display past its recognition is
// still stored, a pause ends at once), waits for it and gives the exit status
// 0. `argv` is the program's own, for starting it again with the recognition
// limit in its environment. Call it from main before any thread exists: the
// two signals are blocked in every thread.
int runCaptureService(char** argv, const CaptureServiceConfiguration& configuration = {});

} // namespace vantorel
