#!/usr/bin/env bash
# The main job on a small bundled example: back the example tree up with
# update to a second drive, run again (everything is the same), change one
# file and run once more. Prints what update prints.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash tools/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target update >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp -r example/work "$scratch/work"
mkdir "$scratch/back"
# The example's dates are fixed so that every run of this script reads alike.
find "$scratch/work" -exec touch -d '2026-12-01 09:30:00' {} +
export DOSDRIVE_C="$scratch" DOSDRIVE_D="$scratch/back"
update="$top/build/default/update/update"
cd "$scratch/work"

run() {
  echo
  echo "\$ update $*"
  "$update" "$@" </dev/null || true
}
run 'c:\work\*.*' 'd:\' /t
run 'c:\work\*.*' 'd:\' /t
printf 'rent,360\r\n' >> "$scratch/work/sums/budget.csv"
run 'c:\work\*.*' 'd:\' /t
