#!/usr/bin/env bash
# sync.sh -- the cost of the sync policy (velk --sync full|ordered|off).
#
#   bench/sync.sh [--dir DIR] [--session N] [--one-shot N]
#
# For each policy, on a library on the machine's disk (DIR, default the
# build directory: never a tmpfs, where a sync costs nothing):
# 1. N ADDs (default 10,000) of 5 lines in one session, `velk --sync P -s
#    SOURCE LIBRARY` reading the ADD lines from standard input;
# 2. N one-shot ADDs (default 1,000), one process each, `velk --sync P -s
#    SOURCE -c 'ADD NAME' LIBRARY`, the three policies taking turns;
# 3. the syncs each ADD makes, counted by strace when it is there.
# Prints the table and writes it to build-bench/results/sync-table.txt.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELK_BENCH_BUILD:-$root/build-bench}
dir=$build
session=10000
oneshot=1000
while [ $# -gt 0 ]; do
  case $1 in
    --dir) dir=$2; shift 2 ;;
    --session) session=$2; shift 2 ;;
    --one-shot) oneshot=$2; shift 2 ;;
    *) echo "usage: bench/sync.sh [--dir DIR] [--session N] [--one-shot N]" >&2; exit 2 ;;
  esac
done

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j 4 --target velk velk_host >/dev/null
velk=$build/bin/velk

mkdir -p "$dir"
work=$(mktemp -d "$dir/velk-bench-sync.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
fs=$(stat -f -c %T .)
if [ "$fs" = tmpfs ] || [ "$fs" = ramfs ]; then
  echo "sync.sh: $work is on $fs, where a sync costs nothing; give --dir on a disk" >&2
  exit 2
fi

# The inserts, the commands and an empty library with room for them all.
awk -v n="$session" 'BEGIN { for (i = 0; i < n; i++) printf "LINE 1 OF %d\nLINE 2\nLINE 3\nLINE 4\nEND\n", i }' >source
awk -v n="$session" 'BEGIN { for (i = 0; i < n; i++) printf "ADD N%05d\n", i }' >session.cmds
printf 'LINE 1\nLINE 2\nLINE 3\nLINE 4\nEND\n' >one.src
size=$((session > oneshot ? session : oneshot))
"$velk" --sync off -c "INI $((size + 10))" -c Y empty.lib >/dev/null

now() { echo "$EPOCHREALTIME"; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
policies=(full ordered off)

declare -A session_s oneshot_s syncs
for policy in "${policies[@]}"; do
  cp empty.lib "lib.$policy"
  t0=$(now)
  "$velk" --sync "$policy" -s source "lib.$policy" <session.cmds >/dev/null
  t1=$(now)
  session_s[$policy]=$(elapsed "$t0" "$t1")
done

# The one-shot runs of the three policies alternate, so that the drift of
# a shared machine falls on all three alike.
for policy in "${policies[@]}"; do
  cp empty.lib "lib.$policy"
  oneshot_s[$policy]=0
done
for ((i = 0; i < oneshot; i++)); do
  for policy in "${policies[@]}"; do
    t0=$(now)
    "$velk" --sync "$policy" -s one.src -c "ADD O$i" "lib.$policy" >/dev/null
    t1=$(now)
    oneshot_s[$policy]=$(awk -v s="${oneshot_s[$policy]}" -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", s + b - a }')
  done
done

for policy in "${policies[@]}"; do
  syncs[$policy]="-"
  if command -v strace >/dev/null; then
    cp empty.lib lib
    head -n 1000 session.cmds >trace.cmds
    strace -f -c -e trace=fsync,fdatasync -o trace.txt "$velk" --sync "$policy" -s source lib <trace.cmds >/dev/null
    calls=$(awk '$NF == "total" { print $4 }' trace.txt)
    [ -n "$calls" ] || calls=0
    syncs[$policy]=$(awk -v c="$calls" 'BEGIN { printf "%.2f", c / 1000 }')
  fi
done

out=$build/results
mkdir -p "$out"
{
  echo "velk --sync: $session ADDs in one session, $oneshot one-shot ADDs (one process each), on $fs"
  printf '%-8s %14s %14s %14s %16s %14s\n' policy "syncs per ADD" "session (s)" "per ADD (ms)" "one-shot (s)" "per run (ms)"
  for policy in "${policies[@]}"; do
    printf '%-8s %14s %14s %14s %16s %14s\n' "$policy" "${syncs[$policy]}" "${session_s[$policy]}" \
      "$(awk -v t="${session_s[$policy]}" -v n="$session" 'BEGIN { printf "%.3f", 1000 * t / n }')" \
      "$(awk -v t="${oneshot_s[$policy]}" 'BEGIN { printf "%.3f", t }')" \
      "$(awk -v t="${oneshot_s[$policy]}" -v n="$oneshot" 'BEGIN { printf "%.3f", 1000 * t / n }')"
  done
  for policy in full ordered; do
    awk -v p="$policy" -v s="${session_s[$policy]}" -v so="${session_s[off]}" -v o="${oneshot_s[$policy]}" \
      -v oo="${oneshot_s[off]}" -v n="$oneshot" \
      'BEGIN { printf "%s / off: session %.1fx, one-shot %.2fx (%+.3f ms a command)\n", p, s / so, o / oo, 1000 * (o - oo) / n }'
  done
} | tee "$out/sync-table.txt"
