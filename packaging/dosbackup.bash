# Bash completion for update, tarnel, tildscan, wtarnel and dospath: their
# option words (wtarnel has only --help and --version), and DOS drive paths
# ('c:\ho<TAB>), whose names come from "dospath -lu", so they are the names
# the programs see (a drive path is completed quoted or not, as it was
# begun). Installed under each program's name, where bash-completion finds
# it. Other words (host paths, exceptions, command files) fall back to
# bash's own completion of file names. Words that a shell would change
# unquoted ("/?", "/\", "#d" at the start of a word) are left out.

_dosbackup_words() {
  case $1 in
    update)
      echo /a /aa /b /c /d /e /f /h /i /j /k /m /n /o /p /r /s /ss /t /u /v /w /z /_
      ;;
    tarnel)
      echo /a /aa /b /c /d /e /f /h /i /j /k /l /n /o /p /r /s /ss /t /u /v /w /x /z
      ;;
    tildscan)
      echo /h /l /e /n /t /#d /#f /#s /#u /0 /1 /2
      ;;
    dospath)
      echo -l -u -w
      ;;
  esac
}

# The word the cursor is in, read from the line as the shell will read it:
# sets _dosbackup_text (the word without its quoting), _dosbackup_raw (the
# word as typed) and _dosbackup_quote (the quote still open at the cursor:
# ', " or nothing).
_dosbackup_cursor_word() {
  local line=$1 i c next escaped= start=0
  _dosbackup_text= _dosbackup_quote=
  for ((i = 0; i < ${#line}; i++)); do
    c=${line:i:1}
    if [[ -n $escaped ]]; then
      _dosbackup_text+=$c
      escaped=
      continue
    fi
    case $_dosbackup_quote in
      "'")
        if [[ $c == "'" ]]; then _dosbackup_quote=; else _dosbackup_text+=$c; fi
        ;;
      '"')
        next=${line:i+1:1}
        if [[ $c == '"' ]]; then
          _dosbackup_quote=
        elif [[ $c == '\' && -n $next && '$`"\' == *"$next"* ]]; then
          escaped=1
        else
          _dosbackup_text+=$c
        fi
        ;;
      *)
        case $c in
          ' ' | $'\t')
            _dosbackup_text=
            start=$((i + 1))
            ;;
          "'" | '"') _dosbackup_quote=$c ;;
          '\') escaped=1 ;;
          *) _dosbackup_text+=$c ;;
        esac
        ;;
    esac
  done
  _dosbackup_raw=${line:start}
}

# Completes a DOS path: the names of its directory that begin with what
# was typed of the last name (without regard to case), a directory's with
# its "\". cur is the part of the word that the shell replaces (after the
# last word break or the open quote); each reply is cur and the rest of a
# name, quoted as the word is quoted at the cursor.
_dosbackup_dos_path() {
  local cur=$1 word=$_dosbackup_text dir leaf name rest more
  if [[ $word == *[\\/]* ]]; then
    dir=${word%[\\/]*}
    dir=${word:0:${#dir}+1}
  else
    dir=${word:0:2}
  fi
  leaf=${word:${#dir}}
  COMPREPLY=()
  while read -r name rest; do
    [[ -n $name && ${name,,} == "${leaf,,}"* ]] || continue
    more=${name:${#leaf}}
    case $_dosbackup_quote in
      "'") more=${more//\'/\'\\\'\'} ;;
      '"') more=$(sed 's/[\\$`"]/\\&/g' <<<"$more") ;;
      *) [[ -n $more ]] && printf -v more '%q' "$more" ;;
    esac
    COMPREPLY+=("$cur$more")
  done < <(dospath -lu -- "$dir" 2>/dev/null)
  # A directory is completed further: no blank after it.
  if ((${#COMPREPLY[@]} == 1)) && [[ ${COMPREPLY[0]} == *\\ ]]; then
    compopt -o nospace 2>/dev/null
  fi
}

_dosbackup() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  _dosbackup_cursor_word "${COMP_LINE:0:${COMP_POINT:-${#COMP_LINE}}}"
  if [[ $_dosbackup_text == [A-Za-z]:* ]]; then
    _dosbackup_dos_path "${2-$cur}"
    return 0
  fi
  local words
  words=$(_dosbackup_words "${1##*/}")
  COMPREPLY=()
  case $cur in
    --*)
      # The Linux words count only as the first word.
      ((COMP_CWORD == 1)) && COMPREPLY=($(compgen -W '--help --version' -- "$cur"))
      ;;
    -*)
      # "-" introduces options as "/" does.
      COMPREPLY=($(compgen -W "${words//\//-}" -- "$cur"))
      ;;
    /*)
      COMPREPLY=($(compgen -W "$words" -- "$cur"))
      ;;
  esac
  return 0
}

complete -o default -F _dosbackup update tarnel tildscan wtarnel dospath
