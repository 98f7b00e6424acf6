# expand_compile_test.sh -- a Fortran program whose parameters and COMMON
# blocks come from inserts (one nested in another, one named as an include
# file), expanded by velk expand in both forms with --mark, compiled with
# gfortran and run; the make rule of a source with an awkward name, as make
# reads it; and an expansion that runs out of memory.  VELK is the velk
# executable.
set -euo pipefail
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
