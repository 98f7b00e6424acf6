# readme_test.sh -- the README's session and its -c example, run as the
# README shows them: the session's commands (the lines after the prompt,
# and the answer to INI's question) on standard input must give exactly
# the README's output, and the -c example must succeed.
source "$VELK_TESTS/common.sh"

readme=$VELK_SOURCE/README.md
PATH=$VELK_BUILD/bin:$PATH
cp -r "$VELK_SOURCE/examples" .

# The first code block after the heading "## A session".
awk '/^## A session/ { on = 1; next } on && /^```/ { if (++fence == 2) exit; next } on && fence == 1' \
  "$readme" >session.txt
[ -s session.txt ] || fail "no session in the README"

# What the user typed: the text after each prompt, and the line after
# INI's question.  What velk printed: every other line.
awk '/^velk> / { print substr($0, 7); next } answer { print; answer = 0; next } /\(Y\/N\)$/ { answer = 1 }' \
  session.txt >typed.txt
awk '/^velk> / { next } answer { answer = 0; next } { print } /\(Y\/N\)$/ { answer = 1 }' \
  session.txt >expected.txt
grep -qx 'INI 10' typed.txt || fail "the session typed no INI: $(cat typed.txt)"

status=0
velk <typed.txt >printed.txt 2>errors.txt || status=$?
[ "$status" -eq 0 ] || fail "the session ended with status $status: $(cat errors.txt)"
[ ! -s errors.txt ] || fail "the session wrote to standard error: $(cat errors.txt)"
same_text expected.txt printed.txt
[ -f hello.txt ] && [ -f inserts.lib.bak ] || fail "the session left no hello.txt or inserts.lib.bak"

# The -c example: its one line, run by the shell in a fresh directory.
example=$(grep -m1 '^velk -s examples/inserts/letters.txt -c' "$readme") || fail "no -c example in the README"
mkdir c && cp -r examples c/ && cd c
status=0
bash -c "$example" >printed.txt 2>errors.txt || status=$?
[ "$status" -eq 0 ] || fail "the -c example ended with status $status: $(cat errors.txt)"
[ ! -s errors.txt ] || fail "the -c example wrote to standard error: $(cat errors.txt)"
grep -q '^ NUMBER OF INSERTS:      2$' printed.txt || fail "the -c example's DIR: $(cat printed.txt)"
echo "readme: ok"
