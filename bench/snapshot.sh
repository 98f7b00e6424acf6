#!/usr/bin/env bash
# snapshot.sh -- velk snapshot of a large library against cp of its bytes.
#
#   bench/snapshot.sh [--dir DIR] [--rounds N]
#
# On a library of 999,998 records (INI 999997: the header and its
# directory, 81 MB; DIR default the build directory, on the machine's
# disk), N rounds (default 7) of, in turn:
#   velk snapshot LIB COPY   (a new COPY: one shared lock, the bytes copied
#                             or cloned, the new file renamed into place)
#   cp LIB COPY              (a new COPY: the bytes alone)
# each a whole process timed from fork to exit, COPY removed and the
# machine's dirty pages written back (sync) before each run, untimed.
# Prints the medians and their ratio, the system calls that did the copy
# (with strace, when it is there), and writes the table to
# build-bench/results/snapshot-table.txt.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELK_BENCH_BUILD:-$root/build-bench}
dir=$build
rounds=7
while [ $# -gt 0 ]; do
  case $1 in
    --dir) dir=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    *) echo "usage: bench/snapshot.sh [--dir DIR] [--rounds N]" >&2; exit 2 ;;
  esac
done

. "$root/bench/common.sh"
bench_velk
bench_work snapshot "$dir"
fs=$(stat -f -c %T .)

"$velk" --sync off -y -c 'INI 999997' lib >/dev/null
records=$(( $(stat -c %s lib) / 81 ))
sync

: >snap.times
: >cp.times
for round in $(seq 0 "$rounds"); do
  for who in snap cp; do
    rm -f copy
    sync
    if [ $who = snap ]; then t=$(ms "$velk" snapshot lib copy); else t=$(ms cp lib copy); fi
    cmp -s lib copy || { echo "snapshot.sh: the $who copy differs from the library" >&2; exit 1; }
    # Round 0 warms up.
    [ "$round" = 0 ] || echo "$t" >>"$who.times"
  done
done
snap=$(median <snap.times)
cp_ms=$(median <cp.times)
ratio=$(awk -v a="$snap" -v b="$cp_ms" 'BEGIN { printf "%.2f", a / b }')

how=unknown
if command -v strace >/dev/null; then
  rm -f copy
  strace -f -qq -e trace=ioctl,copy_file_range,read,write -o trace "$velk" snapshot lib copy
  how=$(awk '/FICLONE/ && !/= -1/ { c = "clone" } /copy_file_range/ && !/= -1/ { k++ }
             /^[0-9]+ +write\(/ { w++ }
             END { if (c) print c; else if (k) print k " copy_file_range calls"; else print w " writes" }' trace)
fi

{
  echo "velk snapshot against cp, $(date -u '+%Y-%m-%d %H:%M UTC'), $fs, $rounds rounds (medians)"
  echo "library: $records records, $(stat -c %s lib) bytes"
  printf '%-28s %10s ms\n' "velk snapshot LIB COPY" "$snap" "cp LIB COPY" "$cp_ms"
  echo "velk snapshot / cp: $ratio (the copy made by: $how)"
  echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
} | tee "$build/results/snapshot-table.txt"
