# interchange_compile_test.sh -- an exported directory is a working -I
# directory: a Fortran program that includes two inserts, under the names
# the team's files have (upper case, .INC), compiled with gfortran -I on
# the export and run.  VELK is the velk executable.  Exit status 77
# (skipped) without gfortran.
set -euo pipefail
if ! command -v gfortran >/dev/null; then
  echo "skipped: gfortran is not installed (scripts/setup.sh test installs it)"
  exit 77
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/velk-interchange.XXXXXX")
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
      real vals(nmax)
      integer nused
      common /grid/ vals, nused
END OF GRID
TEXT
printf 'INI 10\ny\nADD DIMS inserts.txt\nADD GRID inserts.txt\n' |
  "$VELK" inserts.lib >session.out || fail "velk could not file the inserts: $(cat session.out)"
"$VELK" export --name-case upper --extension .INC inserts.lib inc || fail "export failed"
[[ -f inc/DIMS.INC && -f inc/GRID.INC ]] || fail "export did not write DIMS.INC and GRID.INC: $(ls inc)"
grep -q END inc/GRID.INC && fail "an exported file holds its END line"

cat >demo.f <<'TEXT'
      program demo
      implicit none
      include 'DIMS.INC'
      include 'GRID.INC'
      integer i
      nused = nmax
      do i = 1, nused
        vals(i) = i * 2.0
      end do
      print '(I0,1X,F3.1)', nused, vals(nmax)
      end
TEXT
gfortran -I inc -o demo demo.f 2>compile.err || fail "gfortran -I on the export failed: $(cat compile.err)"
[[ $(./demo) == "4 8.0" ]] || fail "the program printed '$(./demo)'"

# The same export with the END lines does not compile: they are no Fortran.
"$VELK" export --with-end inserts.lib ends
if gfortran -I ends -o demo2 -x f77 - <<<"      include 'dims.inc'
      end" 2>/dev/null; then
  fail "a file with its END line compiled"
fi
# And the directory imports to the library's inserts.
"$VELK" import back.lib inc >/dev/null || fail "import of the export failed"
diff <(printf 'GET DIMS\nGET GRID\n' | "$VELK" inserts.lib 2>&1) <(printf 'GET DIMS\nGET GRID\n' | "$VELK" back.lib 2>&1) ||
  fail "the import gives other inserts"
echo "ok"
