# expand_compile_test.sh -- a Fortran program whose parameters and COMMON
# blocks come from inserts (one nested in another, one named as an include
# file), expanded by velk expand in both forms with --mark, compiled with
# gfortran and run; every form of INCLUDE line, each a program compiled
# both with gfortran -I and after velk expand, printing the same; compiler
# messages after --line-directives; the make rule of a source with an
# awkward name, as make reads it; and an expansion that runs out of memory.
# VELK is the velk executable.  Exit status 77 (skipped) without gfortran.
set -euo pipefail
if ! command -v gfortran >/dev/null; then
  echo "skipped: gfortran is not installed (scripts/setup.sh test installs it)"
  exit 77
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/velk-expand.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cat >inserts.txt <<'TEXT'
      integer nmax
      parameter (nmax = 4)
END
      include 'dims'
      real vals(nmax)
      integer nused
      common /grid/ vals, nused
END
TEXT
printf 'INI 10\ny\nADD DIMS inserts.txt\nADD GRID inserts.txt\n' |
  "$VELK" inserts.lib >session.out || fail "velk could not file the inserts: $(cat session.out)"

cat >demo.f <<'TEXT'
      program demo
      implicit none
      include 'grid.inc'
      integer i
      nused = nmax
      do 10 i = 1, nmax
        vals(i) = real(i) * 2.0
   10 continue
      call show
      end

      subroutine show
      implicit none
      INCLUDE "GRID"   ! the same block
      print '(a,i2,a,f6.2)', 'n=', nused, ' sum=', sum(vals(1:nused))
      end
TEXT

cat >demo.f90 <<'TEXT'
program demo
  implicit none
  include 'grid.inc'
  integer :: i
  nused = nmax - 1
  vals = [(real(i), i = 1, nmax)]
  print '(a,i2,a,f6.2)', 'n=', nused, ' sum=', sum(vals(1:nused))
end program demo
TEXT

for src in demo.f demo.f90; do
  out=expanded-${src#demo}
  "$VELK" expand --mark --strip-extension .inc -o "$out" "$src" || fail "velk expand $src"
  grep -q 'velk: insert DIMS from inserts.lib' "$out" || fail "$out has no mark of DIMS"
  if grep -qi "include" "$out"; then fail "$out still has an INCLUDE line"; fi
  gfortran -Wall -Werror -o "demo${src#demo.}" "$out" || fail "gfortran could not compile $out"
done
[ "$(./demof)" = "n= 4 sum= 20.00" ] || fail "the fixed-form program printed '$(./demof)'"
[ "$(./demof90)" = "n= 3 sum=  6.00" ] || fail "the free-form program printed '$(./demof90)'"

# Every form of INCLUDE line that gfortran takes, each in a program of its
# own: compiled with gfortran -I from include files (one per name, the
# same text under every directory), and expanded by velk expand from a
# library holding the same texts, then compiled; both print the same.
mkdir -p forms/inc/sub forms/inc/i
cd forms
printf '      integer k\n      parameter (k = 4)\n' >inc/dims.inc
cp inc/dims.inc inc/sub/dims.inc
printf '      integer k\n      parameter (k = 7)\n' >inc/i/ab.inc
printf "      include 'sub/dims.inc'\n      integer k2\n      parameter (k2 = k * 3)\n" >inc/nest.inc
printf '      integer k\n      parameter (k = 9)\n' >inc/localmod.inc  # in no library
for f in dims i/ab nest; do
  cat "inc/$f.inc" >"$(basename "$f").txt"
  echo END >>"$(basename "$f").txt"
done
printf 'INI 10\ny\nADD DIMS dims.txt\nADD AB ab.txt\nADD NEST nest.txt\n' |
  "$VELK" forms.lib >session.out || fail "velk could not file the form inserts: $(cat session.out)"
# NAME|SUFFIX|VELK OPTIONS|INCLUDE LINES (printf %b)|WHAT IS PRINTED
while IFS='|' read -r name suffix options lines printed; do
  [ -n "$name" ] || continue
  src=$name.$suffix
  if [ "$suffix" = f90 ]; then
    printf 'program t\n  implicit none\n%b\n  print %s, %s\nend program t\n' "$lines" "'(i0)'" "$printed" >"$src"
  else
    printf '      program t\n      implicit none\n%b\n      print %s, %s\n      end\n' "$lines" "'(i0)'" "$printed" >"$src"
  fi
  cpp=()
  case $suffix in F|F90) cpp=(-cpp) ;; esac
  # shellcheck disable=SC2086 # options are words
  gfortran "${cpp[@]}" $(printf -- '%s\n' $options | grep '^-D' || true) -I inc -o "$name.direct" "$src" 2>"$name.err" ||
    fail "$name: gfortran -I could not compile it: $(cat "$name.err")"
  out=$name.expanded.f
  [ "$suffix" = f90 ] || [ "$suffix" = F90 ] && out=$name.expanded.f90
  # shellcheck disable=SC2086
  "$VELK" expand -L forms.lib --strip-extension .inc $options -o "$out" "$src" 2>"$name.err" ||
    fail "$name: velk expand $options: $(cat "$name.err")"
  keep=()
  case " $options " in *" --keep-missing "*) keep=(-I inc) ;; esac
  gfortran "${keep[@]}" -o "$name.velk" "$out" 2>"$name.err" ||
    fail "$name: gfortran could not compile what velk expand made: $(cat "$name.err"); $(cat "$out")"
  [ "$(./"$name.velk")" = "$(./"$name.direct")" ] ||
    fail "$name: after velk expand it prints '$(./"$name.velk")', not '$(./"$name.direct")'"
done <<'FORMS'
plain|f||      include 'dims.inc'|k
double-quotes-and-comment|f||      INCLUDE "dims.inc" ! the dimensions|k
blanks-inside-the-keyword|f||      INC LUDE 'dims.inc'|k
spread-out-keyword|f||      i n c l u d e 'dims.inc'|k
a-path|f||      include 'sub/dims.inc'|k
a-one-letter-directory|f||      include 'i/ab.inc'|k
nested-with-a-path|f||      include 'nest.inc'|k2
free-form-path|f90||  include "sub/dims.inc"  ! here|k
cpp-drops-a-branch|F|--cpp|#ifdef PAPI\n      include 'papi/none.inc'\n#else\n      include 'dims.inc'\n#endif|k
cpp-with-a-define|F|--cpp -DPAPI|#ifdef PAPI\n      include 'i/ab.inc'\n#else\n      include 'none.inc'\n#endif|k
free-form-cpp|F90|--cpp|#if 0\ninclude 'none.inc'\n#endif\n  include 'dims.inc'|k
a-long-name-kept-for-the-compiler|f|--keep-missing|      include 'localmod.inc'|k
FORMS

# Compiler messages point home with --line-directives: an error in an
# insert names LIBRARY(NAME) and its line, one after it the source's line,
# whether gfortran reads the directives itself or through -cpp.
printf "      integer n\n      n = 'x'\nEND\n" >bad.txt
printf 'ADD BAD bad.txt\n' | "$VELK" forms.lib >session.out || fail "velk could not file BAD: $(cat session.out)"
printf "      program p\n      include 'bad'\n      zz =\n      end\n" >home.f
"$VELK" expand --line-directives -L forms.lib -o home.expanded.f home.f || fail "velk expand --line-directives"
for cpp in "" -cpp; do
  if gfortran $cpp -fsyntax-only home.expanded.f 2>home.err; then fail "gfortran $cpp took a wrong program"; fi
  grep -q '^forms.lib(BAD):2:' home.err || fail "gfortran $cpp does not name the insert's line 2: $(cat home.err)"
  grep -q '^home.f:3:' home.err || fail "gfortran $cpp does not name the source's line 3: $(cat home.err)"
done
cd ..

# make reads the rule's names as the files they are: with the target newer
# than every prerequisite it is up to date, and a newer source (its name
# holds blanks, #, $ and wildcards that match another file) or library
# makes it out of date.
unset MAKEFLAGS MFLAGS
odd='odd #$ [1]*.f'
cp demo.f "$odd"
touch 'odd #$ 1.f'  # what the name would match as a pattern
"$VELK" expand --strip-extension .inc -M -MT 'demo out.o' "$odd" >deps.mk || fail "velk expand -M"
printf 'include deps.mk\ndemo\\ out.o:\n\t@touch "$@"\n' >Makefile
touch -d '2001-01-01 00:00' "$odd" inserts.lib
touch -d '2002-01-01 00:00' 'demo out.o'
make -q 'demo out.o' || fail "make does not read 'demo out.o' as up to date: $(cat deps.mk)"
for newer in "$odd" inserts.lib; do
  touch -d '2003-01-01 00:00' "$newer"
  status=0
  make -q 'demo out.o' || status=$?
  [ "$status" = 1 ] || fail "make -q says $status, not out of date, with $newer newer: $(cat deps.mk)"
  touch -d '2001-01-01 00:00' "$newer"
done

# Out of memory: a message and exit status 2, not an abort.  Each insert
# includes the next twice, so the text doubles with each of 40 levels.
printf 'INI 50\ny\n' >dbl.cmd
for i in $(seq 1 39); do
  printf "      include 'd%d'\n      include 'd%d'\nEND\n" $((i + 1)) $((i + 1)) >"d$i.txt"
  echo "ADD D$i d$i.txt" >>dbl.cmd
done
printf '      x = 1\nEND\n' >d40.txt
echo "ADD D40 d40.txt" >>dbl.cmd
"$VELK" dbl.lib <dbl.cmd >dbl.out || fail "velk could not file the doubling inserts: $(cat dbl.out)"
echo "      include 'd1'" >dbl.f
if { (ulimit -v 400000 && exec "$VELK" --help) >/dev/null 2>&1; } 2>/dev/null; then
  status=0
  (ulimit -v 400000 && exec "$VELK" expand -L dbl.lib --max-lines 1000000000 dbl.f) >dbl.txt 2>dbl.err || status=$?
  [ "$status" = 2 ] || fail "out of memory: exit status $status, $(cat dbl.err)"
  [ "$(cat dbl.err)" = "velk expand: out of memory; nothing written" ] || fail "out of memory: $(cat dbl.err)"
  [ ! -s dbl.txt ] || fail "out of memory: something was written"
else
  echo "skipped the out-of-memory case: velk does not start within 400 MB of address space"
fi
echo "expand compile: ok"
