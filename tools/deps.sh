#!/usr/bin/env bash
# Installs, through apt-get, whatever of the build and test tools this
# machine lacks. Quiet when everything is there already.
set -euo pipefail
needed=(cmake make g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev pkg-config xattr rsync hyperfine time zsh
        dosfstools mtools libfltk1.3-dev xvfb xdotool xterm x11-apps imagemagick dpkg-dev file
        strace tzdata)
missing=()
for p in "${needed[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
