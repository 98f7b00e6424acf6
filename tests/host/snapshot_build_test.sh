# snapshot_build_test.sh -- one build sees one library: a Makefile that takes
# one velk snapshot first and expands every source from it, run with make -j
# while another process replaces an insert in a loop.  Every expanded source
# of a build must hold the same version of the insert; the versions seen by
# the builds must differ, so that the builds did run while the library
# changed.  Before that, a snapshot to standard output, and one onto the
# library itself through it.
#
# From ctest: VELK (the built velk).
set -euo pipefail
unset MAKEFLAGS MFLAGS

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velk-snapshot.XXXXXX")
writer=
cleanup() {
  [ -z "$writer" ] || kill "$writer" 2>/dev/null || true
  [ -z "$writer" ] || wait "$writer" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
cd "$scratch"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

sources=24
builds=8
mkdir src
for i in $(seq -w 1 $sources); do
  printf "      SUBROUTINE S%s\n      INCLUDE 'VER'\n      END\n" "$i" >"src/s$i.F"
done
printf '      PARAMETER (IVER = 0)\nEND\n' >ver.txt
# Each REP takes a directory line: room for all of them.
"$VELK" -q -y -s ver.txt -c 'INI 20000' -c 'ADD VER' inserts.lib

# Standard output is written into; standard output appending to the
# library itself is refused, and the library left as it was.
"$VELK" snapshot inserts.lib - | cmp -s - inserts.lib || fail "snapshot to standard output"
cp inserts.lib before.lib
if "$VELK" snapshot inserts.lib - >>inserts.lib 2>self.err; then fail "a snapshot appended to the library"; fi
[ "$(cat self.err)" = "velk snapshot: standard output: is the library itself, not a copy of it" ] ||
  fail "snapshot onto the library: $(cat self.err)"
cmp -s before.lib inserts.lib || fail "a snapshot onto the library changed it"

# The pattern of the manual: one snapshot a build, every source expanded
# from it.
cat >Makefile <<MAKE
VELK = $VELK
LIBRARY = inserts.lib
SNAPSHOT = build/inserts.snap
EXPANDED = \$(patsubst src/%.F,build/%.f,\$(wildcard src/*.F))

all: \$(EXPANDED)
build:
	mkdir -p build
\$(SNAPSHOT): \$(LIBRARY) | build
	\$(VELK) snapshot \$(LIBRARY) \$@
build/%.f: src/%.F \$(SNAPSHOT)
	\$(VELK) expand -L \$(SNAPSHOT) -o \$@ \$<
MAKE

# The writer: REP of VER, a new version each time, until it is killed.
(
  n=1
  while :; do
    printf '      PARAMETER (IVER = %d)\nEND\n' $n >next.txt
    "$VELK" -q --sync off -c 'REP VER next.txt' inserts.lib || exit 1
    n=$((n + 1))
  done
) &
writer=$!

seen=
for b in $(seq $builds); do
  # Let the writer move the library on between builds.
  sleep 0.05
  make -s -j8 >"make.$b.out" 2>&1 || fail "build $b failed: $(cat "make.$b.out")"
  [ "$(ls build/*.f | wc -l)" -eq $sources ] || fail "build $b: $(ls build) instead of $sources sources"
  versions=$(grep -h 'IVER' build/*.f | sort -u)
  [ "$(printf '%s\n' "$versions" | wc -l)" -eq 1 ] ||
    fail "build $b expanded its sources from more than one library: $versions"
  # The one version is the snapshot's.
  snap=$("$VELK" -q -c 'GET VER' build/inserts.snap | sed -n 's/ *$//; /IVER/p')
  [ "$snap" = "$versions" ] || fail "build $b: the sources hold '$versions', the snapshot '$snap'"
  seen="$seen$versions"$'\n'
done
kill -0 "$writer" 2>/dev/null || fail "the writer ended before the builds did"
kill "$writer"
wait "$writer" 2>/dev/null || true
writer=
"$VELK" check inserts.lib >/dev/null || fail "the library is not sound after the writer"
[ "$(printf '%s' "$seen" | sort -u | wc -l)" -gt 1 ] ||
  fail "every build saw the same version: the library did not change between the builds"
echo "ok: $builds builds of $sources sources, each from one library"
