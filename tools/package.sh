#!/usr/bin/env bash
# Builds the Debian package of the suite from a release build without the
# tests (build/package/dosbackup_<version>_<arch>.deb), checks that it holds
# the programs and dospath (stripped), their man pages, tarnel's shell
# function, the bash completion, and wtarnel's help page, desktop entry and
# icon, and nothing else, and prints its control data and files.
# Install it with "apt install ./build/package/dosbackup_*.deb" (or dpkg -i),
# remove it with "apt remove dosbackup".
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake --preset package >/dev/null
cmake --build --preset package -j "$(nproc)"
rm -f build/package/dosbackup_*.deb
(cd build/package && cpack -G DEB >/dev/null)
debs=(build/package/dosbackup_*.deb)
deb=${debs[0]}

want="./usr/bin/dospath
./usr/bin/format
./usr/bin/tarnel
./usr/bin/tildscan
./usr/bin/update
./usr/bin/wtarnel
./usr/share/applications/wtarnel.desktop
./usr/share/bash-completion/completions/dospath
./usr/share/bash-completion/completions/tarnel
./usr/share/bash-completion/completions/tildscan
./usr/share/bash-completion/completions/update
./usr/share/bash-completion/completions/wtarnel
./usr/share/icons/hicolor/scalable/apps/wtarnel.svg
./usr/share/man/man1/dospath.1
./usr/share/man/man1/format.1
./usr/share/man/man1/tarnel.1
./usr/share/man/man1/tildscan.1
./usr/share/man/man1/update.1
./usr/share/man/man1/wtarnel.1
./usr/share/tarnel/tarnel.sh
./usr/share/wtarnel/wtarnel.html"
got=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
if [ "$got" != "$want" ]; then
  echo "!!! $deb holds other files than expected:" >&2
  diff <(echo "$want") <(echo "$got") >&2 || true
  exit 1
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
dpkg-deb -x "$deb" "$tmp"
for prog in update tarnel tildscan wtarnel format dospath; do
  if ! file "$tmp/usr/bin/$prog" | grep -q ', stripped'; then
    echo "!!! $prog is not stripped" >&2
    exit 1
  fi
  "$tmp/usr/bin/$prog" --version >/dev/null
done

dpkg-deb -I "$deb"
dpkg-deb -c "$deb"
echo "== $deb"
