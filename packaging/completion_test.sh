#!/usr/bin/env bash
# Checks the bash completion of the programs' option words: each case is a
# command line with the cursor in its last word and the words expected.
set -u
source "$1"
failed=0
check() {
  local want=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  _dosbackup "$1"
  local got="${COMPREPLY[*]}"
  if [ "$got" != "$want" ]; then
    echo "FAIL: $* -> '$got', want '$want'"
    failed=1
  fi
}
check '/s /ss' update /s
check '/a /aa' update /a
check '--help --version' update --
check '--version' tarnel --v
check '' update '*.*' --h                 # a Linux word only as the first word
check '-s -ss' tarnel -s
check '/l' tarnel /l
check '/#d /#f /#s /#u' tildscan /#
check '' tildscan /q
check '--help --version' wtarnel --
check '' wtarnel /h                        # no DOS options
check '' update sub                       # left to file name completion
check '/_' update a.txt d: /_
complete -p update tarnel tildscan wtarnel >/dev/null || { echo "FAIL: not registered"; failed=1; }
[ $failed -eq 0 ] && echo "bash completion: all cases passed"
exit $failed
