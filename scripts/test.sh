#!/usr/bin/env bash
# Installs what is missing, checks the sources' layout, builds the programs
# once with link-time optimisation (which sees a type defined two ways in two
# files), runs the whole test suite twice: once in a warnings-as-errors
# build, once under AddressSanitizer and UndefinedBehaviorSanitizer; then
# runs each fuzz target for a few seconds.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/bootstrap.sh

# Every source as .clang-format lays it out.
find Vantorel VantorelCaptureService VantorelShared tests bench fuzz \( -name '*.cpp' -o -name '*.h' \) -print0 |
  xargs -0 clang-format --dry-run --Werror

jobs=$(nproc)
run_suite() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTOREL_WERROR=ON "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure
}

# The programs alone, optimised across files: GCC's link-time view reports a
# type that two files define differently (-Wodr), which no single file shows.
cmake -S . -B build/lto -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON \
  -DVANTOREL_WERROR=ON -DVANTOREL_BUILD_TESTS=OFF
cmake --build build/lto -j "$jobs"

run_suite build/test
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
LSAN_OPTIONS=suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0 \
  run_suite build/asan -DVANTOREL_ENABLE_ASAN=ON

# Each libFuzzer target on its seed corpus: about a minute in all.
bash scripts/fuzz.sh 8
