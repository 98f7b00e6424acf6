# incremental_build_test.sh -- a make -j build whose compile rule depends on
# the expanded sources: after a REP of an insert that 2 of the 60 sources
# use, every source is expanded again, but only those 2 expanded files
# change (the others, and every make rule written with -MF, keep their
# bytes and their time stamps), so exactly those 2 are compiled again.
# The compiler is a script that logs what it compiles.  Then -MP: a
# library that is gone from the rules' list stops no build.
#
# From ctest: VELK (the built velk).
set -euo pipefail
unset MAKEFLAGS MFLAGS

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velk-incremental.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Ten inserts I0 to I9; s07 and s42 alone use I0, every other source one
# of I1 to I9.
commands=(-c 'INI 40')
for i in $(seq 0 9); do
  printf '      PARAMETER (N%d = 1)\nEND\n' "$i" >"i$i.txt"
  commands+=(-c "ADD I$i i$i.txt")
done
"$VELK" -q -y --sync off "${commands[@]}" inserts.lib
mkdir src
for k in $(seq -w 1 60); do
  insert=$((10#$k % 9 + 1))
  case $k in 07 | 42) insert=0 ;; esac
  printf "      SUBROUTINE S%s\n      INCLUDE 'I%d'\n      END\n" "$k" "$insert" >"src/s$k.f"
done

cat >fakefc <<'SH'
#!/bin/sh
# fakefc -c SOURCE -o OBJECT: logs SOURCE, and the object is its copy.
echo "$2" >>compiles.log
cp "$2" "$4"
SH
chmod +x fakefc

cat >Makefile <<MAKE
VELK = $VELK
OBJECTS = \$(patsubst src/%.f,build/%.o,\$(wildcard src/*.f))

all: \$(OBJECTS)
# The expanded sources are kept: the compiles depend on them.
.SECONDARY:
build:
	mkdir -p build
build/%.f: src/%.f | build
	\$(VELK) expand -L inserts.lib -o \$@ -MF build/\$*.d -MP \$<
build/%.o: build/%.f
	./fakefc -c \$< -o \$@
-include \$(wildcard build/*.d)
MAKE

# compiled: the sources compiled since the log was last emptied, sorted.
compiled() { sort compiles.log 2>/dev/null | tr '\n' ' '; }
stamps() { stat -c '%n %Y.%y' build/*.f build/*.d; }

make -s -j8 >make.out 2>&1 || fail "the first build: $(cat make.out)"
[ "$(wc -l <compiles.log)" -eq 60 ] || fail "the first build compiled $(wc -l <compiles.log) sources"
[ "$(cat build/s07.d)" = "$(printf 'build/s07.f: src/s07.f inserts.lib\n\ninserts.lib:')" ] ||
  fail "the rule of s07: $(cat build/s07.d)"

# The library changes; the text of I0 and so the expansion of two sources.
: >compiles.log
before=$(stamps)
sleep 0.05
printf '      PARAMETER (N0 = 2)\nEND\n' >i0.txt
"$VELK" -q --sync off -c 'REP I0 i0.txt' inserts.lib
make -s -j8 >make.out 2>&1 || fail "the build after the REP: $(cat make.out)"
[ "$(compiled)" = "build/s07.f build/s42.f " ] || fail "compiled after the REP of I0: $(compiled)"
grep -q 'N0 = 2' build/s42.f || fail "s42 does not hold the new I0"
# Every other expanded file and every rule as it was, to the nanosecond.
changed=$(diff <(echo "$before") <(stamps) | grep '^>' | cut -d' ' -f2 | tr '\n' ' ' || true)
[ "$changed" = "build/s07.f build/s42.f " ] || fail "files touched by the REP's build: $changed"

# Nothing changed since: nothing is compiled.
: >compiles.log
make -s -j8 >make.out 2>&1 || fail "the third build: $(cat make.out)"
[ ! -s compiles.log ] || fail "compiled with nothing changed: $(compiled)"

# -MP: the library moves; the rules still name the old name, which make
# takes as a target with no recipe instead of stopping the build ("No
# rule to make target").  A source expanded again has a rule of the new
# name, and its unchanged expansion is not compiled.
mv inserts.lib team.lib
sed -i 's/-L inserts.lib/-L team.lib/' Makefile
touch src/s07.f
: >compiles.log
make -s -j8 >make.out 2>&1 || fail "the build after the library moved: $(cat make.out)"
[ ! -s compiles.log ] || fail "compiled after the library moved: $(compiled)"
[ "$(head -1 build/s07.d)" = "build/s07.f: src/s07.f team.lib" ] || fail "the rule of s07 after the move: $(cat build/s07.d)"
echo "incremental build: ok"
