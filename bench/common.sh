# common.sh -- what the bench scripts share; sourced, with root and build
# set.
#
# bench_velk: configures the release build in $build, builds velk and sets
#   velk to it.
# bench_work NAME DIR: a fresh directory under DIR, removed on exit; cd
#   into it.
# ms COMMAND...: the wall time of one run, in milliseconds to 0.01 (the
#   command's standard output dropped; a failed run ends the script).
# median: the median of the numbers on standard input, one a line.

bench_velk() {
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELK_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" -j 3 --target velk velk_host >/dev/null
  velk=$build/bin/velk
}

bench_work() {
  mkdir -p "$2" "$build/results"
  work=$(mktemp -d "$2/velk-bench-$1.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  cd "$work"
}

ms() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null || { echo "bench: $* failed" >&2; exit 1; }
  t1=$(date +%s%N)
  echo "$(( (t1 - t0) / 10000 ))" | sed 's/..$/.&/'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
