#!/usr/bin/env bash
# Kills the real capture service at random moments many more times than the
# suite does, then checks the store and the image tree as the suite's test
# does (the seed of each run is printed, so a failure can be replayed).
#   scripts/crash-stress.sh [kills, default 300]
# Run it after a build of the suite in build/ (scripts/test.sh makes one).
set -euo pipefail
cd "$(dirname "$0")/.."

kills=${1:-300}
build=${BUILD:-build/test}
[ -d "$build" ] || { echo "crash-stress: no build in $build; run scripts/test.sh first or set BUILD" >&2; exit 1; }
cmake --build "$build" --target CaptureServiceEndToEndTest VantorelCaptureService

# In runs of at most 150 kills, each on a fresh data folder, so that one run
# stays within the test's own time limit.
while ((kills > 0)); do
  batch=$((kills < 150 ? kills : 150))
  echo "crash-stress: $batch kills ($kills to go)"
  VANTOREL_CRASH_ROUNDS=$batch GTEST_FILTER='*SigkillAtAnyMoment*' \
    ctest --test-dir "$build" -R '^CaptureServiceEndToEndTest$' --output-on-failure
  kills=$((kills - batch))
done
