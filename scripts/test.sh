#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite.
#
#   scripts/test.sh [BUILD_DIR]        (default build)
#
# The tests are turned on whatever the build directory's cache says, and a
# run that finds no test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
bash scripts/setup.sh test
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELK_WERROR=ON -DVELK_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs"
