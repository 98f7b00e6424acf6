# expand_compile_test.sh -- a Fortran program whose parameters and COMMON
# blocks come from inserts (one nested in another, one named as an include
# file), expanded by velk expand in both forms with --mark, compiled with
# gfortran and run.  VELK is the velk executable.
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
echo "expand compile: ok"
