# bash completion for kimo: commands, options, database titles in the
# folder, field names after --fields, --sort and --field, formats after
# --format. The commands and their options are read from the program's own
# --help, so the completion follows the kimo it completes.
#
# Installed by "make install" as share/bash-completion/completions/kimo;
# or source it from ~/.bashrc.

_kimo_titles() {
  local dir=$1 f
  for f in "$dir"/*.db; do
    [[ -e $f ]] || continue
    f=${f##*/}
    printf '%s\n' "${f%.db}"
  done
}

# The words of a newline-separated list that begin with $2, each behind $3,
# into COMPREPLY. The words are compared as they are, never expanded: field
# names and file names come from the user's files, and compgen -W would run
# a "$(...)" in one of them.
_kimo_words() {
  local list=$1 prefix=$2 head=$3 word
  COMPREPLY=()
  while IFS= read -r word; do
    [[ -n $word && $word == "$prefix"* ]] && COMPREPLY+=("$head$word")
  done <<< "$list"
}

_kimo() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD-1]}
  local kimo=${COMP_WORDS[0]}
  local dir=. command="" title="" i word
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    case $word in
      -C | --directory) dir=${COMP_WORDS[i+1]}; ((i++)) ;;
      --directory=*) dir=${word#*=} ;;
      --format | --fields | --sort | --field | --match | --key | -o | --output | --charset) ((i++)) ;;
      -*) ;;
      *)
        if [[ -z $command ]]; then
          command=$word
        elif [[ -z $title ]]; then
          title=$word
        fi
        ;;
    esac
  done
  dir=${dir/#\~/$HOME}
  local IFS=$'\n'
  case $prev in
    -C | --directory)
      COMPREPLY=($(compgen -d -- "$cur"))
      return
      ;;
    -o | --output)
      COMPREPLY=($(compgen -f -- "$cur"))
      return
      ;;
    --format)
      _kimo_words $'csv\ntsv\njson\njsonl\nvcard\nsql' "$cur" ""
      return
      ;;
    --fields | --sort | --field)
      [[ -n $title ]] || return
      local names head=""
      names=$("$kimo" -C "$dir" fields "$title" 2>/dev/null) || return
      if [[ $prev == --fields && $cur == *,* ]]; then
        head=${cur%,*},
        cur=${cur##*,}
      fi
      _kimo_words "$names" "$cur" "$head"
      return
      ;;
  esac
  if [[ -z $command ]]; then
    if [[ $cur == -* ]]; then
      _kimo_words $'-C\n--directory=\n--help\n--version' "$cur" ""
      return
    fi
    local commands
    commands=$("$kimo" --help 2>/dev/null | sed -n 's/^  or:  kimo \[-C DIR\] \([a-z][a-z]*\) .*/\1/p')
    _kimo_words "$commands"$'\n'"$(_kimo_titles "$dir")" "$cur" ""
    return
  fi
  if [[ $cur == -* ]]; then
    local options
    options=$("$kimo" "$command" --help 2>/dev/null | sed -nE 's/^  (-[A-Za-z], |    )(--[a-z][a-z-]*).*/\2/p')
    _kimo_words "$options" "$cur" ""
    return
  fi
  if [[ -z $title ]]; then
    _kimo_words "$(_kimo_titles "$dir")" "$cur" ""
    return
  fi
  # The operands after TITLE: files (FILE, TEMPLATE), or FIELD= of set and add.
  case $command in
    add | set)
      local names
      names=$("$kimo" -C "$dir" fields "$title" 2>/dev/null | sed 's/$/=/')
      _kimo_words "$names" "$cur" ""
      compopt -o nospace 2>/dev/null
      ;;
    *) COMPREPLY=($(compgen -f -- "$cur")) ;;
  esac
}

complete -F _kimo kimo
