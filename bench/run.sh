#!/usr/bin/env bash
# run.sh -- the bench command: builds the benchmark in release mode in its
# own build directory, makes its data in a scratch directory, runs every
# workload with its baselines, prints the table and draws the plot.
#
#   bench/run.sh [--quick] [--micro] [--out DIR] [velk-bench options...]
#
#   --quick   3 rounds, the 30-second Fortran ADD once, 3 sizes in the plot
#   --micro   also run the micro-benchmark of the record transfers
#   --out     where table.txt, samples.csv, sweep.dat and the plot go
#             (default: build-bench/results)
# Other options go to velk-bench (--rounds N, --only 1,3, --no-sweep).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELK_BENCH_BUILD:-$root/build-bench}
out=$build/results
micro=0
args=()
while [ $# -gt 0 ]; do
  case $1 in
    --out) out=$2; shift 2 ;;
    --micro) micro=1; shift ;;
    -h|--help) sed -n '2,/^set -e/{/^#/s/^# \{0,1\}//p}' "$0"; exit 0 ;;
    *) args+=("$1"); shift ;;
  esac
done

bash "$root/scripts/setup.sh" bench

# The plot needs gnuplot; install it when we may, else go on without it.
if ! command -v gnuplot >/dev/null && command -v apt-get >/dev/null && [ "$(id -u)" = 0 ]; then
  echo "bench: installing gnuplot-nox" >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends gnuplot-nox >/dev/null 2>&1 ||
    { apt-get update -qq >/dev/null 2>&1 &&
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends gnuplot-nox >/dev/null 2>&1; } ||
    echo "bench: gnuplot could not be installed; no plot" >&2
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELK_BUILD_BENCH=ON -DVELK_BUILD_TESTS=OFF >/dev/null
targets=(velk velk_host velk_bench velk_bench_work velk_bench_data velk_bench_scan velk_bench_sqlite velk_ftn_baseline)
[ $micro = 1 ] && targets+=(velk_bench_records)
cmake --build "$build" -j 4 --target "${targets[@]}" >/dev/null

host=()
[ -x "$build/bin/velk" ] && host=(--host "$build/bin/velk")
mkdir -p "$out"
# ${arr[@]+...}: an empty array under set -u in older bash.
"$build/bin/velk-bench" --bin "$build/bin" ${host[@]+"${host[@]}"} --out "$out" ${args[@]+"${args[@]}"}

if [ $micro = 1 ]; then
  echo
  "$build/bin/velk-bench-records" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true |
    tee "$out/records.txt"
fi

if command -v gnuplot >/dev/null && [ -s "$out/sweep.dat" ]; then
  gnuplot -e "data='$out/sweep.dat'; output='$out/per-record-cost.png'" "$root/bench/plot.gp"
  echo "plot: $out/per-record-cost.png"
fi
