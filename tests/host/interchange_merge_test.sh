# interchange_merge_test.sh -- an exported directory kept in git: two
# branches that each add, replace or delete other inserts (through the
# librarian, then an export) merge without a conflict, and importing the
# merge gives a library with both branches' changes, its inserts in name
# order.
# VELK is the velk executable.  Exit status 77 (skipped) without git.
set -euo pipefail
if ! command -v git >/dev/null; then
  echo "skipped: git is not installed"
  exit 77
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/velk-merge.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
: >gitconfig
export GIT_CONFIG_GLOBAL="$scratch/gitconfig" GIT_CONFIG_NOSYSTEM=1

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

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

echo "ok"
