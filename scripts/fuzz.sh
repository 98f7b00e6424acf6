#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each on its seed corpus for a while.
#
#   scripts/fuzz.sh [SECONDS [TARGET...]]
#
# SECONDS per target (default 60); TARGET is read, commands, check,
# interchange or grep (default all five, one after another).  The build is build-fuzz, or
# VELK_FUZZ_BUILD.  Inputs the fuzzer adds go to BUILD/corpus/TARGET, never
# into the committed seeds (fuzz/corpus/TARGET); an input that crashes,
# hangs or fails a check is kept as BUILD/artifacts/TARGET-* and the script
# exits 1.  Replay one with: BUILD/bin/fuzz_TARGET FILE
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(read commands check interchange grep)
build=${VELK_FUZZ_BUILD:-build-fuzz}
bash scripts/setup.sh fuzz
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4

cmake -S fuzz -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELK_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs"

mkdir -p "$build/artifacts"
status=0
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  log="$build/fuzz_$target.log"
  mkdir -p "$corpus"
  if "$build/bin/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=8192 -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
      "$corpus" "fuzz/corpus/$target" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz: $target: ${runs:-?} inputs in ${seconds}s, no failure"
  else
    status=1
    echo "fuzz: $target FAILED; the end of $log:" >&2
    tail -60 "$log" >&2
  fi
done
exit $status
