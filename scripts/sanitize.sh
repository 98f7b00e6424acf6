#!/usr/bin/env bash
# Builds the whole test suite with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs it; any report fails the run.
#
#   scripts/sanitize.sh [BUILD_DIR]        (default build-asan)
#
# Every test program, the library, the stand-in host library and velk
# itself are instrumented (VELK_SANITIZE), so the tests that run velk as a
# process check it too.  A report ends the program that made it with a
# failure, and ctest then fails; so does a run that finds no test.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-asan}
bash scripts/setup.sh test
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELK_SANITIZE=ON -DVELK_WERROR=ON \
  -DVELK_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j "$jobs"

# halt_on_error: the first report ends the program with a failure;
# detect_leaks=0: leak checking needs ptrace, which containers often deny.
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:abort_on_error=0:detect_leaks=0:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs"
