# Bash completion for update, tarnel, tildscan and wtarnel: their option
# words (wtarnel has only --help and --version).
# Installed under each program's name, where bash-completion finds it.
# Other words (DOS paths, exceptions, command files) fall back to bash's
# own completion of file names. Words that a shell would change unquoted
# ("/?", "/\", "#d" at the start of a word) are left out.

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
  esac
}

_dosbackup() {
  local cur=${COMP_WORDS[COMP_CWORD]}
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

complete -o default -F _dosbackup update tarnel tildscan wtarnel
