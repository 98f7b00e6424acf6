#!/usr/bin/env bash
# rebuild.sh -- a make build of Fortran sources expanded by velk, and the
# rebuild after a REP of one insert: how many sources are compiled again.
#
#   bench/rebuild.sh [--dir DIR] [--jobs N] [--rounds N]
#
# 60 fixed-form sources, 10 inserts; two sources alone use insert I0.  The
# Makefile is examples/rebuild/Makefile: each
# expanded source depends on its source and, through -MF, on the library;
# each object on its expanded source.  Timed, each a whole make -j N
# (default 4) from start to end, N rounds (default 5, medians):
#   full      every source expanded and compiled (the objects removed first)
#   rep       after a REP of I0: every source expanded again, the 2 whose
#             text changed compiled
#   nothing   make with nothing changed
# The compiler is gfortran -c (a logging wrapper counts its runs), or a
# script that copies the file when gfortran is missing.  Writes the table
# to build-bench/results/rebuild-table.txt.
set -euo pipefail
unset MAKEFLAGS MFLAGS

root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELK_BENCH_BUILD:-$root/build-bench}
dir=$build
jobs=4
rounds=5
while [ $# -gt 0 ]; do
  case $1 in
    --dir) dir=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    *) echo "usage: bench/rebuild.sh [--dir DIR] [--jobs N] [--rounds N]" >&2; exit 2 ;;
  esac
done

. "$root/bench/common.sh"
bench_velk
bench_work rebuild "$dir"
bash "$root/examples/rebuild/tree.sh" "$velk" 40

if command -v gfortran >/dev/null; then
  compiler="gfortran -c"
  printf '#!/bin/sh\necho "$2" >>compiles.log\nexec gfortran -c "$2" -o "$4"\n' >fc
else
  compiler="a copy (no gfortran)"
  printf '#!/bin/sh\necho "$2" >>compiles.log\nexec cp "$2" "$4"\n' >fc
fi
chmod +x fc

cp "$root/examples/rebuild/Makefile" .

run_make() { make -s -j"$jobs" VELK="$velk" FC=./fc; }
count() { if [ -f compiles.log ]; then wc -l <compiles.log; else echo 0; fi; }

run_make >/dev/null  # warm-up
: >full.times; : >rep.times; : >nothing.times
version=1
for round in $(seq "$rounds"); do
  rm -rf build compiles.log
  t=$(ms run_make) || exit 1
  echo "$t" >>full.times
  full_count=$(count)
  rm -f compiles.log
  version=$((version + 1))
  { for l in $(seq 1 10); do printf '      INTEGER N0%02d\n' "$l"; done
    printf '      PARAMETER (MV = %d)\nEND\n' "$version"; } >i0.txt
  "$velk" -q --sync off -c 'REP I0 i0.txt' inserts.lib
  t=$(ms run_make) || exit 1
  echo "$t" >>rep.times
  rep_count=$(count)
  rep_compiled=$(sort compiles.log 2>/dev/null | tr '\n' ' ')
  rm -f compiles.log
  t=$(ms run_make) || exit 1
  echo "$t" >>nothing.times
  nothing_count=$(count)
done

full=$(median <full.times)
rep=$(median <rep.times)
nothing=$(median <nothing.times)
ratio=$(awk -v a="$rep" -v b="$full" 'BEGIN { printf "%.2f", a / b }')
{
  echo "velk expand in a make build, $(date -u '+%Y-%m-%d %H:%M UTC'), make -j$jobs, $rounds rounds (medians)"
  echo "60 sources of 43 lines, 10 inserts of 10 lines; compiler: $compiler"
  printf '%-44s %10s ms  %2s compiles\n' "full build" "$full" "$full_count" \
    "after a REP of the insert that 2 sources use" "$rep" "$rep_count" \
    "nothing changed" "$nothing" "$nothing_count"
  echo "compiled after the REP: $rep_compiled"
  echo "rebuild / full build: $ratio"
  echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
} | tee "$build/results/rebuild-table.txt"
