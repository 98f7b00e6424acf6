# interchange_tree_test.sh -- an exported directory as a team uses it.
# It is a working -I directory: a Fortran program that includes two
# inserts, under the names the team's files have (upper case, .INC), is
# compiled with gfortran -I on the export and run (skipped, with a line
# that says so, without gfortran).  And kept in git, two branches that
# each add, replace or delete other inserts (through the librarian, then
# an export) merge without a conflict, neighbours in name order too, and
# importing the merge gives a library with both branches' changes, its
# inserts in name order.  VELK is the velk executable.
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
# A source of insert $1: its lines, then END (or the last line given as
# LAST=...), in $1.txt.
source_of() {
  local name=$1 last=END
  shift
  [[ ${1-} == LAST=* ]] && { last=${1#LAST=}; shift; }
  printf '%s\n' "$@" "$last" >"$scratch/$name.txt"
}

# Runs the librarian's commands on lib in repo $1, then exports it there.
change() {
  local repo=$1
  shift
  printf '%s\n' "$@" | "$VELK" "$scratch/$repo.lib" >/dev/null 2>&1 || fail "the session on $repo failed"
  "$VELK" export "$scratch/$repo.lib" "$scratch/$repo/inc" 2>/dev/null || fail "the export of $repo failed"
}

# A branch $1 made from $2, on which the librarian runs the commands that
# follow on a library imported from the checkout, then exports it there.
branch() {
  local name=$1 from=$2
  shift 2
  git -C repo checkout -q "$from"
  git -C repo checkout -q -b "$name"
  "$VELK" import "$name.lib" repo/inc >/dev/null || fail "the checkout of $from does not import"
  mkdir "$name" && mv repo/inc "$name/inc"
  change "$name" "$@"
  mv "$name/inc" repo/inc
  git -C repo add -A && git -C repo commit -qm "$name"
}

# Merges branch $1 into the branch checked out, imports the merge and
# prints the names of its inserts, one line.
merged() {
  git -C repo merge -q --no-edit "$1" >merge.out 2>&1 ||
    fail "the merge of $1 conflicted: $(cat merge.out; git -C repo status --short)"
  "$VELK" import "merged-$1.lib" repo/inc >/dev/null || fail "the merge of $1 does not import"
  printf 'DIR\n' | "$VELK" "merged-$1.lib" 2>&1 | sed -n 's/^ \([A-Z]\{1,6\}\)  *[0-9][0-9]*$/\1/p' | tr '\n' ' '
}

mkdir repo
git -C repo init -q -b main
git -C repo config user.name "Test"
git -C repo config user.email "test@example.invalid"
printf 'INI 20\ny\n' | "$VELK" repo.lib >/dev/null 2>&1
for name in ALPHA DELTA KAPPA OMEGA; do
  source_of "$name" "      integer ${name,,}"
  change repo "ADD $name $name.txt"
done
git -C repo add -A && git -C repo commit -qm base

# Changes of inserts that are not neighbours: one branch adds BETA and
# replaces OMEGA; the other deletes KAPPA and adds SIGMA.
source_of BETA "      integer beta"
source_of OMEGA "      real omega"
branch one main "ADD BETA BETA.txt" "REP OMEGA OMEGA.txt"
source_of SIGMA "      integer sigma"
branch two main "DEL KAPPA" "ADD SIGMA SIGMA.txt"
names=$(merged one)
[[ $names == "ALPHA BETA DELTA OMEGA SIGMA " ]] || fail "the merged library holds '$names'"
printf 'GET OMEGA\n' | "$VELK" merged-one.lib 2>/dev/null | grep -q "REAL OMEGA" || fail "OMEGA is not the replaced one"

# Changes of neighbours, each a conflict for a list of inserts in one file:
# two adds between the same two names (CEDAR and CHARLY between BETA and
# DELTA), an add next to a delete (TANGO after SIGMA, which the other
# branch deletes), a replace next to an add (OMEGA, with a last line of its
# own, beside PI).
source_of CHARLY "      integer charly"
source_of OMEGA LAST="END OF OMEGA" "      double precision omega"
branch three two "ADD CHARLY CHARLY.txt" "DEL SIGMA" "REP OMEGA OMEGA.txt"
source_of CEDAR "      integer cedar"
source_of TANGO "      integer tango"
source_of PI "      real pi"
branch four two "ADD CEDAR CEDAR.txt" "ADD TANGO TANGO.txt" "ADD PI PI.txt"
names=$(merged three)
[[ $names == "ALPHA BETA CEDAR CHARLY DELTA OMEGA PI TANGO " ]] || fail "the merged library holds '$names'"
printf 'GET OMEGA\n' | "$VELK" merged-three.lib 2>/dev/null | grep -q "DOUBLE PRECISION OMEGA" ||
  fail "OMEGA is not the replaced one"
printf 'GET OMEGA\n' | "$VELK" merged-three.lib 2>/dev/null | grep -q "^END OF OMEGA" ||
  fail "OMEGA lost its last line"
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
