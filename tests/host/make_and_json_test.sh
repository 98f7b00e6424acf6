# make_and_json_test.sh -- velk from make and from a reader of --json: a
# Makefile rule that extracts an insert, one that fails and leaves no
# target, the JSON object of every command and of velk check, each parsed
# with python3 and checked field by field, and the bash completion script.
#
# From ctest: VELK (the built velk) and VELK_SOURCE.
set -euo pipefail
unset MAKEFLAGS MFLAGS

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velk-script.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# fresh: an empty directory of its own for the next case.
fresh() {
  dir=$(mktemp -d "$scratch/case.XXXXXX")
  cd "$dir"
  printf 'first line\n Second Line\nEND\nzeta\nEND\n' >two.txt
  "$VELK" -q -y -s two.txt -c 'INI 5' -c 'ADD X' -c 'ADD B' lib
}

# --- make ----------------------------------------------------------------------
fresh
cat >Makefile <<MAKE
VELK = $VELK
x.inc: lib
	\$(VELK) -c 'GET X' lib > x.inc
missing.inc: lib
	\$(VELK) -o \$@ -c 'GET NOPE' lib
MAKE
make -s x.inc 2>make.err || fail "make x.inc failed: $(cat make.err)"
printf '%-80s\n' 'FIRST LINE' ' SECOND LINE' END | cmp - x.inc || fail "x.inc is not the insert alone"
[ "$(cat make.err)" = " INSERT X COPIED: 3 LINES" ] || fail "make's standard error: $(cat make.err)"
# Up to date: a second make runs nothing.
[ "$(make x.inc)" = "make: 'x.inc' is up to date." ] || fail "x.inc is not up to date"
# The README's rule for files a compiler includes: an export, whose files
# end before the END line.
cat >>Makefile <<MAKE
inc/velk-manifest: lib
	\$(VELK) export lib inc
MAKE
make -s inc/velk-manifest 2>make.err || fail "make inc/velk-manifest failed: $(cat make.err)"
printf 'FIRST LINE\n SECOND LINE\n' | cmp - inc/x.inc || fail "inc/x.inc is not the insert without its END line"
rm -r inc

for attempt in 1 2; do
  if make -s missing.inc >/dev/null 2>&1; then fail "make missing.inc succeeded (attempt $attempt)"; fi
  [ ! -e missing.inc ] || fail "a failed GET left missing.inc (attempt $attempt)"
done
[ "$(ls -A)" = "$(printf 'Makefile\nlib\nmake.err\ntwo.txt\nx.inc')" ] || fail "files left: $(ls -A)"

# --- JSON of each command ------------------------------------------------------
fresh
"$VELK" --json -y -s two.txt \
  -c 'NUM' -c 'CHE X' -c 'CHE NOPE' -c 'ADD A' -c 'DIR' -c 'GET X' -c 'GET B b.txt' \
  -c 'DEL X' -c 'DIR' -c 'REP B two.txt' -c 'PAC 4' -c 'DIR' -c 'DUM' -c 'HELP EX' -c 'INI 0' -c 'FOO' \
  -c 'GET A .' -c 'EX' lib >objects.json 2>errors.txt && fail "the session did not fail"
printf '%-80s\n' ZETA END | cmp - b.txt || fail "b.txt"
[ "$(cat errors.txt)" = "velk: cannot write .: Is a directory" ] || fail "standard error: $(cat errors.txt)"

python3 - objects.json <<'PY' || fail "the JSON objects"
import json, sys

lines = open(sys.argv[1]).read().splitlines()
objects = [json.loads(line) for line in lines]
words = [o["command"] for o in objects]
expected = ["NUM", "CHE", "CHE", "ADD", "DIR", "GET", "GET", "DEL", "DIR", "REP", "PAC", "DIR", "DUM", "HELP",
            "INI", "FOO", "GET", "EX"]
assert words == expected, words
for o in objects:
    assert isinstance(o["ok"], bool) and (o["status"] is None or isinstance(o["status"], int)), o

num, che, che_nope, add, dir1, get_x, get_b, dele, dir2, rep, pac, dir3, dum, help_, ini, foo, get_dot, ex = objects
assert num == {"command": "NUM", "status": 0, "ok": True, "inserts": 2,
               "message": "THE LIBRARY HOLDS 2 INSERTS"}, num
assert (che["status"], che["ok"], che["name"], che["lines"]) == (0, True, "X", 3), che
assert (che_nope["status"], che_nope["ok"], che_nope["name"]) == (1, False, "NOPE"), che_nope
assert "lines" not in che_nope, che_nope
assert (add["status"], add["ok"], add["name"], add["lines"]) == (1, True, "A", 3), add

def directory(o):
    return [(e["name"], e["lines"], e["record"]) for e in o["inserts"]]

def figures(o):
    return tuple(o[k] for k in ("directory_used", "directory_size", "records_used", "records_limit",
                                "recoverable_records", "recoverable_directory"))

assert dir1["status"] is None and dir1["ok"], dir1
assert directory(dir1) == [("X", 3, 2), ("B", 2, 3), ("A", 3, 4)], dir1
assert figures(dir1) == (3, 5, 14, 999999, 0, 0), dir1
assert "report" not in dir1, dir1

assert (get_x["status"], get_x["ok"], get_x["name"], get_x["lines"]) == (0, True, "X", 3), get_x
assert get_x["text"] == ["FIRST LINE".ljust(80), " SECOND LINE".ljust(80), "END".ljust(80)], get_x
assert "file" not in get_x, get_x
assert (get_b["file"], get_b["lines"], get_b["name"]) == ("b.txt", 2, "B"), get_b
assert "text" not in get_b, get_b
assert (dele["status"], dele["ok"], dele["name"]) == (0, True, "X"), dele

assert directory(dir2) == [("B", 2, 3), ("A", 3, 4)], dir2
assert figures(dir2) == (3, 5, 14, 999999, 3, 1), dir2
assert (rep["status"], rep["ok"], rep["name"], rep["lines"]) == (0, True, "B", 2), rep
assert (pac["status"], pac["ok"], pac["directory_size"]) == (0, True, 4), pac
# After the pack the directory is read from the packed file.
assert directory(dir3) == [("A", 3, 2), ("B", 2, 3)], dir3
assert figures(dir3) == (2, 4, 10, 999999, 0, 0), dir3
assert dum["status"] is None and dum["ok"] and len(dum["report"]) == 1 + 4 + 3 + 2, dum
assert dum["report"][0].startswith(" "), dum
assert help_["report"] == ["", "       Command format: EX", "",
                           " The EXIT command gets the user out of this program."], help_
assert (ini["status"], ini["ok"]) == (3, False), ini
assert ini["message"] == "DIRECTORY SIZE 0 IS TOO SMALL: GIVE AT LEAST 1", ini
assert (foo["status"], foo["ok"]) == (None, False), foo
assert (get_dot["status"], get_dot["ok"]) == (None, False), get_dot
assert get_dot["errors"] == ["cannot write .: Is a directory"], get_dot
assert ex == {"command": "EX", "status": None, "ok": True}, ex
PY

# INI with --json: a new library, its question answered by -y, or asked on
# standard error without it.
fresh
"$VELK" --json -y -c 'INI 3' new.lib >ini.json
"$VELK" --json -c 'INI 2' -c y new.lib >ini2.json 2>question.txt
grep -q 'DO YOU WANT TO' question.txt || fail "INI's question without -y is not on standard error"
python3 - ini.json ini2.json <<'PY' || fail "the JSON of INI"
import json, sys
yes = json.loads(open(sys.argv[1]).read())
assert (yes["command"], yes["status"], yes["ok"], yes["directory_size"]) == ("INI", 0, True, 3), yes
assert not any("DO YOU WANT" in line for line in yes.get("report", [])), yes
asked = json.loads(open(sys.argv[2]).read())
assert (asked["status"], asked["directory_size"]) == (0, 2), asked
PY

# --- velk check --json -----------------------------------------------------------
fresh
"$VELK" check --json lib >sound.json
printf 'garbage' >bad.lib
if "$VELK" --json --check bad.lib >bad.json; then fail "a bad library checked sound"; fi
python3 - sound.json bad.json <<'PY' || fail "the JSON of the check"
import json, sys
sound = json.loads(open(sys.argv[1]).read())
assert (sound["command"], sound["status"], sound["ok"], sound["sound"]) == ("check", 0, True, True), sound
assert (sound["library"], sound["damage"], sound["leftovers"], sound["problems"]) == ("lib", 0, 0, []), sound
assert (sound["inserts"], sound["deleted"], sound["directory_used"], sound["directory_size"]) == (2, 0, 2, 5), sound
bad = json.loads(open(sys.argv[2]).read())
assert (bad["status"], bad["ok"], bad["sound"], bad["damage"]) == (1, False, False, 1), bad
[problem] = bad["problems"]
assert (problem["kind"], problem["damage"], problem["first"]) == ("form", True, 0), problem
assert "80-byte records" in problem["text"], problem
PY

# --- bash completion -------------------------------------------------------------
fresh
touch notes.txt
# complete WORDS...: the completions of the last word, one a line, sorted.
complete_line() {
  PATH=$(dirname "$VELK"):$PATH bash -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    _velk
    printf "%s\n" "${COMPREPLY[@]}" | sort' complete "$VELK_SOURCE/completion/velk.bash" "$@"
}
[ "$(complete_line velk --qu)" = "--quiet" ] || fail "velk --qu: $(complete_line velk --qu)"
[ "$(complete_line velk --j | tr '\n' ' ')" = "--json --json-array " ] || fail "velk --j"
[ "$(complete_line velk -c D | tr '\n' ' ')" = "DEL DIR DUM " ] || fail "velk -c D"
[ "$(complete_line velk -c g)" = "GET" ] || fail "velk -c g"
[ "$(complete_line velk --sync o | tr '\n' ' ')" = "off ordered " ] || fail "velk --sync o"
[ "$(complete_line velk ch)" = "check" ] || fail "velk ch: $(complete_line velk ch)"
[ "$(complete_line velk check --)" = "$(printf -- '--help\n--json\n--wait')" ] || fail "velk check --"
[ "$(complete_line velk expand --st)" = "--strip-extension" ] || fail "velk expand --st: $(complete_line velk expand --st)"
[ "$(complete_line velk grep -l)" = "-l" ] || fail "velk grep -l: $(complete_line velk grep -l)"
[ "$(complete_line velk import --s)" = "--size" ] || fail "velk import --s: $(complete_line velk import --s)"
[ "$(complete_line velk -s no)" = "notes.txt" ] || fail "velk -s no"
# The value of a tool's option: a file name, or nothing for a number.
[ "$(complete_line velk expand -L no)" = "notes.txt" ] || fail "velk expand -L no"
[ -z "$(complete_line velk check --wait no)" ] || fail "velk check --wait no: $(complete_line velk check --wait no)"
[ "$(complete_line velk lib -o t)" = "two.txt" ] || fail "velk lib -o t"

echo "ok"
