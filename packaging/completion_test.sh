#!/usr/bin/env bash
# Checks the bash completion of the programs: each case is a command line
# with the cursor at its end and the replies expected. Option words need
# only the script ($1); DOS drive paths run the built dospath ($2) on a
# temporary tree.
set -u
source "$1"
failed=0
check() {
  local want=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  _dosbackup "$1" "${COMP_WORDS[COMP_CWORD]}"
  local got="${COMPREPLY[*]}"
  if [ "$got" != "$want" ]; then
    echo "FAIL: $* -> '$got', want '$want'"
    failed=1
  fi
}
# A DOS path as typed (line, the text after the program's name) and the
# part of its last word that the shell replaces (cur: after the open quote,
# or after the colon of an unquoted word, as readline splits it).
check_dos() {
  local want=$1 line=$2 cur=$3
  COMP_LINE="update $line"
  COMP_POINT=${#COMP_LINE}
  COMP_WORDS=(update "$cur")
  COMP_CWORD=1
  COMPREPLY=()
  _dosbackup update "$cur"
  local got=
  ((${#COMPREPLY[@]} == 0)) || got=$(printf '[%s]' "${COMPREPLY[@]}")
  if [ "$got" != "$want" ]; then
    echo "FAIL: update $line -> '$got', want '$want'"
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
check '-l -u -w' dospath -
complete -p update tarnel tildscan wtarnel dospath >/dev/null || { echo "FAIL: not registered"; failed=1; }

if [ -n "${2-}" ]; then
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  mkdir -p "$tmp/c/home/me/My Files" "$tmp/c/home/other" "$tmp/c/work" "$tmp/d/back"
  touch "$tmp/c/home/me/README" "$tmp/c/home/me/readme" "$tmp/c/home/me/a.txt" \
    "$tmp/c/work/Long name.text" "$tmp/c/work/it's.txt" "$tmp/d/back/x"
  ln -s ../work "$tmp/c/home/me/lnk"  # no DOS entry: never offered
  mkdir "$tmp/bin"
  ln -s "$(realpath "$2")" "$tmp/bin/dospath"
  export PATH="$tmp/bin:$PATH" DOSDRIVE_C="$tmp/c" DOSDRIVE_D="$tmp/d"
  cd "$tmp/c/home/me"
  check_dos '[c:\home\]' "'c:\ho" 'c:\ho'
  check_dos '[C:\HOme\]' "'C:\HO" 'C:\HO'  # the case typed is kept
  check_dos '[c:\home\me\myfile~1\]' "'c:\home\me\my" 'c:\home\me\my'
  check_dos '[c:\home\me\a.txt][c:\home\me\myfile~1\][c:\home\me\readme~1][c:\home\me\readme~2]' \
    "'c:\home\me\\" 'c:\home\me\'
  check_dos '[c:/home/me/readme~1][c:/home/me/readme~2]' "'c:/home/me/r" 'c:/home/me/r'
  check_dos '[\\home\\]' 'c:\\ho' '\\ho'
  check_dos '[\\work\\LOngna~1.tex]' 'c:\\work\\LO' '\\work\\LO'
  check_dos '[c:\home\\]' '"c:\ho' 'c:\ho'
  check_dos "[c:\\work\\it'\\''s.txt]" "'c:\\work\\it" 'c:\work\it'
  check_dos '[c:readme~1][c:readme~2]' "'c:re" 'c:re'  # the current directory of C:
  check_dos '[d:\back\x]' "'d:\back\\" 'd:\back\'
  check_dos '' "'c:\home\me\lnk" 'c:\home\me\lnk'
  check_dos '' "'e:\\" 'e:\'
fi

[ $failed -eq 0 ] && echo "bash completion: all cases passed"
exit $failed
