#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a few seconds on
# a copy of its seed corpus (fuzz/corpus/<target>), so what a run finds is
# kept in the build folder, not in the repository. A crash or a broken
# invariant fails the script and leaves the input beside the corpus copy.
#   scripts/fuzz.sh [seconds per target, default 10]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-10}
build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVANTOREL_BUILD_FUZZERS=ON -DVANTOREL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target vantorel_fuzzers

for corpus in fuzz/corpus/*/; do
  target=$(basename "$corpus")
  work="$build/corpus/$target"
  rm -rf "$work" && mkdir -p "$work" && cp -r "$corpus". "$work/"
  echo "fuzz: $target for ${seconds}s"
  (cd "$build" && ASAN_OPTIONS=detect_leaks=1 "./fuzz/$target" -max_total_time="$seconds" \
     -rss_limit_mb=2048 -print_final_stats=0 "corpus/$target" 2>"$target.log") || {
    tail -n 40 "$build/$target.log" >&2
    echo "fuzz: $target failed; the input is in $build" >&2
    exit 1
  }
done
