# bash completion for velk, the librarian of insert libraries.
#
# Completes the options (and the value words of --sync), the tool words as
# the first argument, the options of each tool, the librarian's commands
# in the argument of -c, and file names everywhere else.

_velk_commands="ADD CHE DEL DIR DUM EX GET HELP INI NUM PAC REP"

_velk() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}

  # The options and the tools, as velk --help lists them.
  local help options tools
  help=$(velk --help 2>/dev/null)
  options=$(sed -n 's/^ *\(-[a-z]\), \(--[a-z]*\).*/\1 \2/p; s/^ *\(--[a-z]*\).*/\1/p' <<<"$help")
  tools=$(sed -n 's/^  velk \([a-z]*\) .*/\1/p' <<<"$help" | tr '\n' ' ')

  # A tool chosen by the first argument has options of its own, as its
  # --help lists them.
  if [[ $COMP_CWORD -gt 1 && " $tools " == *" ${COMP_WORDS[1]} "* ]]; then
    if [[ $cur == -* ]]; then
      # The options listed one a line, and those in brackets in the usage.
      local tool_help tool_options
      tool_help=$(velk "${COMP_WORDS[1]}" --help 2>/dev/null)
      tool_options=$({ grep -oE '^ +-[-A-Za-z]+' <<<"$tool_help"; grep -oE '\[-[-A-Za-z]+' <<<"$tool_help"; } | tr -d ' [' | sort -u)
      COMPREPLY=($(compgen -W "$tool_options --help" -- "$cur"))
    else
      COMPREPLY=($(compgen -f -- "$cur"))
    fi
    return
  fi

  case $prev in
    -c|--command)
      # A command word, then its arguments: leave those to the user.
      COMPREPLY=($(compgen -W "$_velk_commands" -- "${cur^^}"))
      return
      ;;
    --sync)
      COMPREPLY=($(compgen -W "full ordered off" -- "$cur"))
      return
      ;;
    --maxrec|--wait)
      return
      ;;
    -s|--source|-o|--output|-f|--file|--check)
      COMPREPLY=($(compgen -f -- "$cur"))
      return
      ;;
  esac

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  elif [[ $COMP_CWORD -eq 1 ]]; then
    COMPREPLY=($(compgen -W "$tools" -- "$cur") $(compgen -f -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}

complete -o filenames -F _velk velk
