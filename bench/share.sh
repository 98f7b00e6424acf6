#!/usr/bin/env bash
# share.sh -- the benchmark of one library shared by many processes.
#
#   bench/share.sh [--lookups N] [--before REV]
#
# 1. N one-shot lookups (default 10,000), `velk -c 'CHE NAME' LIBRARY`, one
#    process each on a library of 1,000 inserts, run 16 at a time with
#    xargs -P16 and then one at a time; prints both times and the speed-up.
#    The same number of empty starts (velk --version) the same two ways:
#    the speed-up the machine allows at the time.  While the lookups run
#    16 at a time, 20 REPs: how long a writer waits.
# 2. The one-shot command on an otherwise idle library, this tree against
#    the tree at REV (default: the last commit before the lock per command),
#    built the same way; median of 7 rounds of 1,000 runs each, alternating.
# 3. velk-bench-lock: the lock, the name check and the header read that
#    each command adds, in-process, in nanoseconds.
# Builds in build-bench/ (release), works in a scratch directory under /tmp.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELK_BENCH_BUILD:-$root/build-bench}
lookups=10000
before=
while [ $# -gt 0 ]; do
  case $1 in
    --lookups) lookups=$2; shift 2 ;;
    --before) before=$2; shift 2 ;;
    *) echo "usage: bench/share.sh [--lookups N] [--before REV]" >&2; exit 2 ;;
  esac
done
if [ -z "$before" ]; then
  # The commit that brought the lock per command, and the one before it.
  introduced=$(git -C "$root" log --format=%H --grep='^Host: each command locks the library' | tail -1)
  before=$(git -C "$root" rev-parse "$introduced^")
fi

bash "$root/scripts/setup.sh" bench
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELK_BUILD_BENCH=ON -DVELK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j 4 --target velk velk_host velk_bench_lock >/dev/null
velk=$build/bin/velk

work=$(mktemp -d /tmp/velk-bench-share.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The tree before the lock, built the same way.
mkdir old-src
git -C "$root" archive "$before" | tar -x -C old-src
cmake -S old-src -B old-build -DCMAKE_BUILD_TYPE=Release -DVELK_BUILD_TESTS=OFF >/dev/null
cmake --build old-build -j 4 --target velk_host >/dev/null
old_velk=$work/old-build/bin/velk

# A library of 1,000 inserts of 5 lines, N0000 to N0999.
{
  echo 'INI 2000'
  echo y
  for i in $(seq 0 999); do printf 'ADD N%04d\n' "$i"; done
} >commands
for i in $(seq 0 999); do printf 'LINE ONE\nLINE TWO\nLINE THREE\nLINE FOUR\nEND\n'; done >source
"$velk" -s source lib <commands >/dev/null
for i in $(seq 0 $((lookups - 1))); do printf 'N%04d\n' $((i % 1000)); done >names

# lookups P: the N lookups, P at a time; prints the seconds.
lookups_at() {
  local start end
  start=$(date +%s%N)
  xargs -P "$1" -I NAME "$velk" -c 'CHE NAME' lib <names >/dev/null
  end=$(date +%s%N)
  echo "scale=3; ($end - $start) / 1000000000" | bc
}
# starts_at P: as many empty starts (velk --version), P at a time: what
# the machine allows at the moment, whatever velk does with a library.
starts_at() {
  local start end
  start=$(date +%s%N)
  xargs -P "$1" -I NAME "$velk" --version <names >/dev/null
  end=$(date +%s%N)
  echo "scale=3; ($end - $start) / 1000000000" | bc
}
lookups_at 16 >/dev/null  # warm-up
parallel=$(lookups_at 16)
serial=$(lookups_at 1)
echo "$lookups one-shot lookups, 16 at a time: $parallel s; one at a time: $serial s;" \
  "speed-up $(echo "scale=1; $serial / $parallel" | bc)x ($(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg))"
parallel=$(starts_at 16)
serial=$(starts_at 1)
echo "as many empty starts, 16 at a time: $parallel s; one at a time: $serial s;" \
  "speed-up $(echo "scale=1; $serial / $parallel" | bc)x"

# A writer among the readers: 20 REPs, one after another, while the 16-wide
# lookups run; each REP's time, from start to exit, waiting included.
printf 'NEW LINE\nEND\n' >rep.txt
xargs -P 16 -I NAME "$velk" -c 'CHE NAME' lib <names >/dev/null &
readers=$!
sleep 1
: >rep-times.txt
for _ in $(seq 20); do
  start=$(date +%s%N)
  "$velk" -s rep.txt -c 'REP N0001' lib >/dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000)) >>rep-times.txt
done
wait "$readers"
sort -n rep-times.txt >rep-sorted.txt
echo "a REP among 16 readers at a time: median $(sed -n 10p rep-sorted.txt) µs, longest $(tail -1 rep-sorted.txt) µs (20 REPs)"

# one_shot VELK: microseconds a one-shot CHE over 1,000 runs.
one_shot() {
  local start end
  start=$(date +%s%N)
  for _ in $(seq 1000); do "$1" -c 'CHE N0500' lib >/dev/null; done
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}
median() { sort -n | sed -n 4p; }
: >new.txt
: >old.txt
for _ in $(seq 7); do
  one_shot "$old_velk" >>old.txt
  one_shot "$velk" >>new.txt
done
echo "one-shot CHE, median of 7 rounds: before the lock $(median <old.txt) µs," \
  "with it $(median <new.txt) µs (tree at ${before:0:7} against this one)"

"$build/bin/velk-bench-lock" "$work/lib"
