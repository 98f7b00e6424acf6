# interchange_tree_test.sh -- an exported directory as a team uses it.
# It is a working -I directory: a Fortran program that includes two
# inserts, under the names the team's files have (upper case, .INC), is
# compiled with gfortran -I on the export and run (skipped, with a line
# that says so, without gfortran).  And kept in git, two branches that
# each add, replace or delete other inserts (through the librarian, then
# an export) merge without a conflict, and importing the merge gives a
# library with both branches' changes, its inserts in name order.  VELK is
# the velk executable.
set -euo pipefail
scratch=$(mktemp -d "${TMPDIR:-/tmp}/velk-tree.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

compile_test() {
cat >inserts.txt <<'TEXT'
      integer nval
      parameter (nval = 4)
END
      real table(nval)
      integer nset
      common /tabs/ table, nset
END OF TABS
TEXT
printf 'INI 10\ny\nADD SIZES inserts.txt\nADD TABS inserts.txt\n' |
  "$VELK" inserts.lib >session.out || fail "velk could not file the inserts: $(cat session.out)"
"$VELK" export --name-case upper --extension .INC inserts.lib inc || fail "export failed"
[[ -f inc/SIZES.INC && -f inc/TABS.INC ]] || fail "export did not write SIZES.INC and TABS.INC: $(ls inc)"
grep -q END inc/TABS.INC && fail "an exported file holds its END line"

cat >demo.f <<'TEXT'
      program demo
      implicit none
      include 'SIZES.INC'
      include 'TABS.INC'
      integer i
      nset = nval
      do i = 1, nset
        table(i) = i * 2.0
      end do
      print '(I0,1X,F3.1)', nset, table(nval)
      end
TEXT
gfortran -I inc -o demo demo.f 2>compile.err || fail "gfortran -I on the export failed: $(cat compile.err)"
[[ $(./demo) == "4 8.0" ]] || fail "the program printed '$(./demo)'"

# The same export with the END lines does not compile: they are no Fortran.
"$VELK" export --with-end inserts.lib ends
if gfortran -I ends -o demo2 -x f77 - <<<"      include 'sizes.inc'
      end" 2>/dev/null; then
  fail "a file with its END line compiled"
fi
# And the directory imports to the library's inserts.
"$VELK" import back.lib inc >/dev/null || fail "import of the export failed"
diff <(printf 'GET SIZES\nGET TABS\n' | "$VELK" inserts.lib 2>&1) <(printf 'GET SIZES\nGET TABS\n' | "$VELK" back.lib 2>&1) ||
  fail "the import gives other inserts"
}

merge_test() {
# A source of one insert: its lines, then END.
source_of() {
  printf '%s\n' "$@" END >"$scratch/src.txt"
}

# Runs the librarian's commands on lib in repo $1, then exports it there.
change() {
  local repo=$1
  shift
  printf '%s\n' "$@" | "$VELK" "$scratch/$repo.lib" >/dev/null 2>&1 || fail "the session on $repo failed"
  "$VELK" export "$scratch/$repo.lib" "$scratch/$repo/inc" 2>/dev/null || fail "the export of $repo failed"
}

mkdir repo
git -C repo init -q -b main
git -C repo config user.name "Test"
git -C repo config user.email "test@example.invalid"
printf 'INI 20\ny\n' | "$VELK" repo.lib >/dev/null 2>&1
for name in ALPHA DELTA KAPPA OMEGA; do
  source_of "      integer ${name,,}"
  change repo "ADD $name src.txt"
done
git -C repo add -A && git -C repo commit -qm base

# One branch adds BETA and replaces OMEGA; the other deletes KAPPA and
# adds SIGMA.  Each branch works on its own library, imported from its
# checkout.
git -C repo checkout -q -b one
"$VELK" import one.lib repo/inc >/dev/null
mkdir one && mv repo/inc one/inc
source_of "      integer beta"
change one "ADD BETA src.txt"
source_of "      real omega"
change one "REP OMEGA src.txt"
mv one/inc repo/inc
git -C repo add -A && git -C repo commit -qm one

git -C repo checkout -q main
git -C repo checkout -q -b two
"$VELK" import two.lib repo/inc >/dev/null
mkdir two && mv repo/inc two/inc
source_of "      integer sigma"
change two "DEL KAPPA" "ADD SIGMA src.txt"
mv two/inc repo/inc
git -C repo add -A && git -C repo commit -qm two

git -C repo merge -q --no-edit one >merge.out 2>&1 || fail "the merge conflicted: $(cat merge.out; git -C repo status --short)"
"$VELK" import merged.lib repo/inc >/dev/null || fail "the merge does not import"
names=$(printf 'DIR\n' | "$VELK" merged.lib 2>&1 | grep -o -E '\b(ALPHA|BETA|DELTA|KAPPA|OMEGA|SIGMA)\b' | tr '\n' ' ')
[[ $names == "ALPHA BETA DELTA OMEGA SIGMA " ]] || fail "the merged library holds '$names'"
printf 'GET OMEGA\n' | "$VELK" merged.lib 2>/dev/null | grep -q "REAL OMEGA" || fail "OMEGA is not the replaced one"

}

if command -v gfortran >/dev/null; then
  compile_test
else
  echo "gfortran is not installed (scripts/setup.sh test installs it): the compile is skipped"
fi
: >gitconfig
export GIT_CONFIG_GLOBAL="$scratch/gitconfig" GIT_CONFIG_NOSYSTEM=1
merge_test
echo "ok"
