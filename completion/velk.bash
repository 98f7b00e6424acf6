# bash completion for velk, the librarian of insert libraries.
#
# Made by 'velk --bash-completion' from the option tables of the librarian
# and the tools; a test compares the two, so change the tables, not this.
#
# Completes the options and their value words, the tool words as the first
# argument, the options of each tool, the librarian's commands in the
# argument of -c, and file names everywhere else.

_velk_commands="ADD CHE DEL DIR DUM EX GET HELP INI NUM PAC REP"
_velk_tools="check expand export import grep snapshot"

_velk() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} tool= options
  # A tool chosen by the first argument has options of its own.
  if [[ $COMP_CWORD -gt 1 && " $_velk_tools " == *" ${COMP_WORDS[1]} "* ]]; then
    tool=${COMP_WORDS[1]}
  fi
  case $tool in
    '')
      options="-c --command -f --file -s --source -o --output --maxrec --sync --wait -q --quiet --json --json-array -e --bail --cut-long-lines -y --yes --no-history --check -h --help --version"
      case $prev in
        -c|--command) COMPREPLY=($(compgen -W "$_velk_commands" -- "${cur^^}")); return ;;
        --sync) COMPREPLY=($(compgen -W "full ordered off" -- "$cur")); return ;;
        --maxrec|--wait) return ;;
        -f|--file|-s|--source|-o|--output|--check) COMPREPLY=($(compgen -f -- "$cur")); return ;;
      esac
      ;;
    check)
      options="--json --wait -h --help"
      case $prev in
        --wait) return ;;
      esac
      ;;
    expand)
      options="-L -o --fixed-form --free-form --strip-extension --keep-missing --mark --line-directives --cpp --cpp-program -D -U -I -M -MF -MT -MP --list --max-lines --wait -h --help"
      case $prev in
        --strip-extension|-D|-U|-MT|--max-lines|--wait) return ;;
        -L|-o|--cpp-program|-I|-MF) COMPREPLY=($(compgen -f -- "$cur")); return ;;
      esac
      ;;
    export)
      options="--wait --name-case --extension --with-end -h --help"
      case $prev in
        --name-case) COMPREPLY=($(compgen -W "lower upper" -- "$cur")); return ;;
        --wait|--extension) return ;;
      esac
      ;;
    import)
      options="--size --keep-case --wait --allow-extra --only -h --help"
      case $prev in
        --size|--wait|--only) return ;;
      esac
      ;;
    grep)
      options="-E -F -G -e -i -v -w -x -c -l -q -n --record --wait -h --help"
      case $prev in
        -e|--wait) return ;;
      esac
      ;;
    snapshot)
      options="--wait -h --help"
      case $prev in
        --wait) return ;;
      esac
      ;;
  esac

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  elif [[ -z $tool && $COMP_CWORD -eq 1 ]]; then
    COMPREPLY=($(compgen -W "$_velk_tools" -- "$cur") $(compgen -f -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}

complete -o filenames -F _velk velk
