#!/usr/bin/env bash
# Times update against cp -a and rsync -a on a generated tree of 20 000
# files in 200 directories (about 125 MB of 8.3 names), and on one directory
# of 50 000 files:
#   - the first full copy: update /t, cp -a, rsync -a;
#   - the re-run with nothing to do: update /ts, rsync -a;
#   - the 50 000-file directory: first copy and re-run, update and rsync;
#   - the peak memory of the first copies (update and rsync).
# Prints every time and the ratios against the goals: re-run at most 0.8 of
# rsync, first copy at most 1.2 of cp -a, the cost per file the same in the
# large directory as in the small ones, memory below rsync's.
#
#   bench/update_bench.sh [build-dir]
#
# The build directory defaults to build/default; everything is made in a
# temporary directory that is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
update=$(realpath -m "$build/update/update")
if [ ! -x "$update" ]; then
  echo "no update at $update (build it first)" >&2
  exit 2
fi
for tool in rsync cp; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (tools/deps.sh installs it)" >&2; exit 2; }
done

root=$(mktemp -d "${TMPDIR:-/tmp}/update-bench.XXXXXX")
trap 'rm -rf "$root"' EXIT
echo "making the trees in $root"
python3 - "$root" <<'PY'
import os, random, sys
root = sys.argv[1]
rnd = random.Random(1987)
block = bytes(rnd.getrandbits(8) for _ in range(1 << 16))
def make(path, size):
    with open(path, "wb") as f:
        start = rnd.randrange(0, len(block) - size) if size < len(block) else 0
        f.write(block[start:start + size])
tree = os.path.join(root, "tree")
os.mkdir(tree)
for d in range(200):
    sub = os.path.join(tree, "d%07d" % d)
    os.mkdir(sub)
    for f in range(100):
        # 1 to 12 500 bytes, about 6 250 on average: 125 MB in all.
        make(os.path.join(sub, "f%07d.dat" % f), rnd.randint(1, 12500))
flat = os.path.join(root, "flat", "big")
os.makedirs(flat)
for f in range(50000):
    make(os.path.join(flat, "g%07d.dat" % f), rnd.randint(1, 2000))
PY
du -sh "$root/tree" "$root/flat" | sed 's/^/  /'

export LC_ALL=C.UTF-8 TZ=UTC
# update sees the source tree as C: and its destination as D:.
run_update() {  # source-dir dest-dir options
  (cd "$1" && DOSDRIVE_C="$1" DOSDRIVE_D="$2" "$update" . d: "$3" >/dev/null)
}
export -f run_update
export update

have_hyperfine=0
command -v hyperfine >/dev/null && have_hyperfine=1
results=$(mktemp)

# time_cmd NAME PREPARE COMMAND: the mean wall time in seconds, into $results.
time_cmd() {
  local name=$1 prepare=$2 cmd=$3
  if ((have_hyperfine)); then
    local json
    json=$(mktemp)
    hyperfine --shell bash --warmup 1 --runs 5 --prepare "$prepare" --export-json "$json" -n "$name" "$cmd" \
      >/dev/null
    python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"][0]; print(sys.argv[2], r["mean"])' \
      "$json" "$name" >>"$results"
    rm -f "$json"
  else
    local best=
    for _ in 1 2 3; do
      bash -c "$prepare"
      local t0 t1
      t0=$(date +%s.%N)
      bash -c "$cmd"
      t1=$(date +%s.%N)
      local t
      t=$(echo "$t1 - $t0" | bc)
      if [ -z "$best" ] || (($(echo "$t < $best" | bc))); then best=$t; fi
    done
    echo "$name $best" >>"$results"
  fi
  tail -1 "$results" | awk '{printf "  %-22s %8.3f s\n", $1, $2}'
}

T=$root/tree
F=$root/flat/big
fresh() { echo "rm -rf '$1' && mkdir -p '$1'"; }

echo "first full copy of 20 000 files in 200 directories"
time_cmd update_first "$(fresh "$root/u")" "run_update '$T' '$root/u' /t"
time_cmd cp_first "$(fresh "$root/c")" "cp -a '$T/.' '$root/c/'"
time_cmd rsync_first "$(fresh "$root/r")" "rsync -a '$T/' '$root/r/'"

echo "re-run with nothing to do"
run_update "$T" "$root/u" /t
rsync -a "$T/" "$root/r/"
time_cmd update_rerun true "run_update '$T' '$root/u' /ts"
time_cmd rsync_rerun true "rsync -a '$T/' '$root/r/'"

echo "one directory of 50 000 files"
time_cmd update_flat_first "$(fresh "$root/uf")" "run_update '$F' '$root/uf' /s"
time_cmd rsync_flat_first "$(fresh "$root/rf")" "rsync -a '$F/' '$root/rf/'"
run_update "$F" "$root/uf" /s
rsync -a "$F/" "$root/rf/"
time_cmd update_flat_rerun true "run_update '$F' '$root/uf' /ts"
time_cmd rsync_flat_rerun true "rsync -a '$F/' '$root/rf/'"

echo "peak memory of the first copy (KB)"
rm -rf "$root/u" "$root/r" && mkdir -p "$root/u" "$root/r"
mem_update=$( (cd "$T" && DOSDRIVE_C="$T" DOSDRIVE_D="$root/u" /usr/bin/time -f %M "$update" . d: /t \
  2>&1 >/dev/null) | tail -1)
mem_rsync=$( /usr/bin/time -f %M rsync -a "$T/" "$root/r/" 2>&1 >/dev/null | tail -1)
echo "  update $mem_update  rsync $mem_rsync"

python3 - "$results" "$mem_update" "$mem_rsync" <<'PY'
import sys
t = dict(line.split() for line in open(sys.argv[1]))
t = {k: float(v) for k, v in t.items()}
mu, mr = int(sys.argv[2]), int(sys.argv[3])
def row(label, value, goal, ok):
    print("  %-44s %6.2f  (goal %s) %s" % (label, value, goal, "ok" if ok else "MISSED"))
print("ratios")
r = t["update_rerun"] / t["rsync_rerun"]
row("re-run update/rsync", r, "<= 0.80", r <= 0.8)
r = t["update_first"] / t["cp_first"]
row("first copy update/cp -a", r, "<= 1.20", r <= 1.2)
r = t["update_first"] / t["rsync_first"]
row("first copy update/rsync", r, "-", True)
per_small = t["update_first"] / 20000
per_flat = t["update_flat_first"] / 50000
r = per_flat / per_small
row("first copy per file, 50 000 dir / 100-file dirs", r, "~1.0", r <= 1.3)
per_small = t["update_rerun"] / 20000
per_flat = t["update_flat_rerun"] / 50000
r = per_flat / per_small
row("re-run per file, 50 000 dir / 100-file dirs", r, "~1.0", r <= 1.3)
r = t["update_flat_rerun"] / t["rsync_flat_rerun"]
row("50 000 dir re-run update/rsync", r, "-", True)
r = t["update_flat_first"] / t["rsync_flat_first"]
row("50 000 dir first copy update/rsync", r, "-", True)
r = mu / mr
row("peak memory update/rsync", r, "< 1.00", r < 1.0)
PY
