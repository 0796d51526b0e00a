#!/usr/bin/env bash
# Times tildscan over a generated tree of 100 000 entries with a few hundred
# names whose sixth character is "~", against find with the same name test,
# and prints the ratio (the goal is at most 1.5).
#
#   bench/tildscan_bench.sh [build-dir]
#
# The build directory defaults to build/default; the tree is made in a
# temporary directory that is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
tildscan=$(realpath -m "$build/tildscan/tildscan")
if [ ! -x "$tildscan" ]; then
  echo "no tildscan at $tildscan (build it first)" >&2
  exit 2
fi

dirs=100
files_per_dir=999   # with the directories themselves: 100 000 entries
matches_every=333   # three matches a directory: 300 in all

root=$(mktemp -d "${TMPDIR:-/tmp}/tildscan-bench.XXXXXX")
trap 'rm -rf "$root"' EXIT
echo "making $((dirs * (files_per_dir + 1))) entries in $root"
python3 - "$root" "$dirs" "$files_per_dir" "$matches_every" <<'PY'
import os, sys
root, dirs, per, every = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
for d in range(dirs):
    path = os.path.join(root, "d%05d" % d)
    os.mkdir(path)
    for f in range(per):
        # Valid 8.3 names, so that the DOS name is the host name and both
        # programs look at the same text.
        name = ("abcde~%02d.dat" % (f // every)) if f % every == 0 else ("f%07d.dat" % f)
        open(os.path.join(path, name), "w").close()
PY

expected=$(find "$root" -name '?????~*' | wc -l)
export DOSDRIVE_C=$root LC_ALL=C.UTF-8 TZ=UTC
# The pager would ask after each screen: answer c (continue without
# questions) once.
found=$(cd "$root" && printf 'c\r' | "$tildscan" | grep -o 'abcde~[0-9]*\.dat' | wc -l)
echo "find names $expected matches, tildscan lists $found"
if [ "$found" != "$expected" ]; then
  echo "the two programs disagree" >&2
  exit 1
fi

tildscan_cmd="cd '$root' && printf 'c\r' | '$tildscan' >/dev/null"
find_cmd="find '$root' -name '?????~*' >/dev/null"
# For reference only: find made to read each entry's size and date, as a
# DOS directory search must deliver them.
stat_cmd="find '$root' -printf '%s %T@\\n' >/dev/null"

if command -v hyperfine >/dev/null; then
  json=$(mktemp)
  hyperfine --warmup 2 --runs 10 --export-json "$json" \
    -n tildscan "bash -c \"$tildscan_cmd\"" -n find "bash -c \"$find_cmd\"" \
    -n "find reading size and date" "bash -c \"$stat_cmd\""
  python3 - "$json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
print("ratio tildscan/find: %.2f" % (r["tildscan"] / r["find"]))
PY
  rm -f "$json"
else
  runs=10
  time_of() {  # mean seconds of $runs runs of a command, after one warm-up
    bash -c "$1"
    local start end
    start=$(date +%s.%N)
    for _ in $(seq "$runs"); do bash -c "$1"; done
    end=$(date +%s.%N)
    echo "($end - $start) / $runs" | bc -l
  }
  t_tildscan=$(time_of "$tildscan_cmd")
  t_find=$(time_of "$find_cmd")
  t_stat=$(time_of "$stat_cmd")
  printf 'tildscan %.4f s, find %.4f s, find reading size and date %.4f s (mean of %d runs)\n' \
    "$t_tildscan" "$t_find" "$t_stat" "$runs"
  printf 'ratio tildscan/find: %.2f\n' "$(echo "$t_tildscan / $t_find" | bc -l)"
fi
