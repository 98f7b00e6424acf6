# manpage_test.sh -- the manual page and velk --help agree: the synopsis,
# the options with their values, the command forms, the tools, the exit
# statuses with what each means, the variables of the environment, and the
# version.  The page also renders without groff warnings.
source "$VELK_TESTS/common.sh"

page=$VELK_SOURCE/docs/velk.1
velk=$VELK_BUILD/bin/velk

groff -man -Tascii -ww -z "$page" 2>warnings || true
[ ! -s warnings ] || { cat warnings >&2; fail "groff warns about velk.1"; }
# render FILE: one line a paragraph, without overstriking.
render() {
  groff -man -Tascii -rLL=400n -P-c "$1" 2>/dev/null | sed 's/.\x08//g'
}
render "$page" >page.txt
# The tags of the list items (.TP) alone, each on its own line, under the
# headings of their sections.
awk '/^\.(TH|SH)/ { print; next } tp { print; print ".br" } { tp = /^\.TP/ }' \
  "$page" >tags.man
render tags.man >tags.txt
"$velk" --help >help.txt

# section NAME [FILE]: the lines of section NAME of the rendered page.
section() {
  awk -v name="$1" '/^[A-Z]/ { on = ($0 == name); next } on' "${2:-page.txt}"
}
# The item tags of section NAME.
tags() {
  section "$1" tags.txt | sed -n 's/^ *\([^ ].*\)$/\1/p'
}
# Lower case, blanks squeezed, no final full stop.
normal() {
  tr 'A-Z' 'a-z' | tr -s ' ' | sed 's/^ //; s/ $//; s/\.$//'
}

# Synopsis.
[ "$(section SYNOPSIS | sed 's/^ *//')" = "$(sed -n 's/^Usage: //p; s/^  or:  //p' help.txt)" ] ||
  fail "the synopsis is not the usage line of --help"

# Options: the same forms with the same value names.
awk '/^Options:/ { on = 1; next } /^$/ { on = 0 } on && /^  +-/' help.txt |
  sed 's/^ *//; s/  .*//' | sort >help-options
tags OPTIONS | sort >page-options
same_text help-options page-options

# Commands: the forms listed by --help are the items of COMMANDS.
awk '/^Commands/ { on = 1; next } on && !/^  / { exit } on' help.txt |
  sed 's/^ *//; s/   */\n/g' | sort >help-commands
tags COMMANDS | sort >page-commands
same_text help-commands page-commands

# Tools: the forms listed by --help are the items of TOOLS.
awk '/^Tools/ { on = 1; next } on && !/^  / { exit } on && /^  velk /' help.txt |
  sed 's/^ *//; s/  .*//' | sort >help-tools
tags TOOLS | grep '^velk ' | sort >page-tools
same_text help-tools page-tools

# Exit statuses: the same codes, each described on the page as --help
# describes it, perhaps with more after.
awk '/^Exit status:/ { on = 1; next } !on { next }
     /^  [0-9]/ { if (code != "") print code "\t" text; code = $1; $1 = ""; text = $0; next }
     { text = text " " $0 }
     END { if (code != "") print code "\t" text }' help.txt >help-status
section 'EXIT STATUS' | awk '/^       [0-9]/ { code = $1; $1 = ""; print code "\t" $0 }' >page-status
[ "$(cut -f1 help-status)" = "$(cut -f1 page-status)" ] || fail "the exit statuses differ"
while IFS=$'\t' read -r code text; do
  want=$(printf '%s' "$text" | normal)
  have=$(awk -F'\t' -v c="$code" '$1 == c { print $2 }' page-status | normal)
  case $have in "$want"*) ;; *) fail "exit status $code: page says '$have', --help '$want'" ;; esac
done <help-status

# Environment: the variables that the --help of velk and of its tools
# list are the items of ENVIRONMENT.
for tool in "" $(awk '/^Tools/ { on = 1; next } on && !/^  / { exit } on && /^  velk / { print $2 }' help.txt); do
  "$velk" $tool --help
done | awk '/^Environment:/ { on = 1; next } on && /^  [A-Z]/ { print $1; next } { on = 0 }' | sort -u >help-environment
tags ENVIRONMENT | sort >page-environment
[ -s help-environment ] || fail "no --help lists a variable of the environment"
same_text help-environment page-environment

# The page is of this version.
grep -q "^\.TH VELK 1 [^ ]* \"$("$velk" --version)\"" "$page" || fail "velk.1 is not of $("$velk" --version)"
echo "manpage: ok"
