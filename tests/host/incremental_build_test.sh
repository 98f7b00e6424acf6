# incremental_build_test.sh -- a make -j build whose compile rule depends on
# the expanded sources: after a REP of an insert that 2 of the 60 sources
# use, every source is expanded again, but only those 2 expanded files
# change (the others, and every make rule written with -MF, keep their
# bytes and their time stamps), so exactly those 2 are compiled again.
# The compiler is a script that logs what it compiles.  Then -MP: a
# library that is gone from the rules' list stops no build.
#
# The Makefile and the tree are examples/rebuild/'s.  From ctest: VELK
# (the built velk) and VELK_SOURCE.  Skipped (77) without make.
set -euo pipefail
unset MAKEFLAGS MFLAGS
command -v make >/dev/null || { echo "no make: skipped"; exit 77; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velk-incremental.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Ten inserts I0 to I9; s07 and s42 alone use I0, every other source one
# of I1 to I9.
bash "$VELK_SOURCE/examples/rebuild/tree.sh" "$VELK"

cat >fakefc <<'SH'
#!/bin/sh
# fakefc -c SOURCE -o OBJECT: logs SOURCE, and the object is its copy.
echo "$2" >>compiles.log
cp "$2" "$4"
SH
chmod +x fakefc

cp "$VELK_SOURCE/examples/rebuild/Makefile" .
build() { make -s -j8 VELK="$VELK" FC=./fakefc "$@"; }

# compiled: the sources compiled since the log was last emptied, sorted.
compiled() { sort compiles.log 2>/dev/null | tr '\n' ' '; }
stamps() { stat -c '%n %Y.%y' build/*.f build/*.d; }

build >make.out 2>&1 || fail "the first build: $(cat make.out)"
[ "$(wc -l <compiles.log)" -eq 60 ] || fail "the first build compiled $(wc -l <compiles.log) sources"
[ "$(cat build/s07.d)" = "$(printf 'build/s07.f: src/s07.f inserts.lib\n\ninserts.lib:')" ] ||
  fail "the rule of s07: $(cat build/s07.d)"

# The library changes; the text of I0 and so the expansion of two sources.
: >compiles.log
before=$(stamps)
sleep 0.05
printf '      PARAMETER (N0 = 2)\nEND\n' >i0.txt
"$VELK" -q --sync off -c 'REP I0 i0.txt' inserts.lib
build >make.out 2>&1 || fail "the build after the REP: $(cat make.out)"
[ "$(compiled)" = "build/s07.f build/s42.f " ] || fail "compiled after the REP of I0: $(compiled)"
grep -q 'N0 = 2' build/s42.f || fail "s42 does not hold the new I0"
# Every other expanded file and every rule as it was, to the nanosecond.
changed=$(diff <(echo "$before") <(stamps) | grep '^>' | cut -d' ' -f2 | tr '\n' ' ' || true)
[ "$changed" = "build/s07.f build/s42.f " ] || fail "files touched by the REP's build: $changed"

# Nothing changed since: nothing is compiled.
: >compiles.log
build >make.out 2>&1 || fail "the third build: $(cat make.out)"
[ ! -s compiles.log ] || fail "compiled with nothing changed: $(compiled)"

# -MP: the library moves; the rules still name the old name, which make
# takes as a target with no recipe instead of stopping the build ("No
# rule to make target").  A source expanded again has a rule of the new
# name, and its unchanged expansion is not compiled.
mv inserts.lib team.lib
touch src/s07.f
: >compiles.log
build LIBRARY=team.lib >make.out 2>&1 || fail "the build after the library moved: $(cat make.out)"
[ ! -s compiles.log ] || fail "compiled after the library moved: $(compiled)"
[ "$(head -1 build/s07.d)" = "build/s07.f: src/s07.f team.lib" ] || fail "the rule of s07 after the move: $(cat build/s07.d)"
echo "incremental build: ok"
