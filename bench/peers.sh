#!/usr/bin/env bash
# Times update and tildscan side by side with their peers on the same
# generated data, and prints the ratios (medians of several runs):
#   - first full copy and re-run with nothing to do, at 1 000, 20 000 and
#     200 000 small files (100 to a directory, 1 to 12 500 bytes each):
#     update /ts against cp -a, rsync -a and tar | tar (first copy) and
#     rsync -a (re-run);
#   - peak memory of each of those runs (KB, from /usr/bin/time);
#   - tildscan over 100 000 entries against find -name '?????~*';
#   - with --million, one million small files in 10 000 directories (1 to
#     2 000 bytes each, generated once and kept in the scratch folder);
#   - with --dirs, 20 000 small files 10 to a directory (the "dirs" row),
#     where the work done once per directory counts ten times as much;
#   - with --large, 8 files of 256 MB;
#   - all of it again with the process held to two cores (taskset -c 0,1);
#   - the system calls per copied file and per unchanged file (strace),
#     for update, cp -a and rsync -a.
#
#   bench/peers.sh [options] [build-dir]
#     --runs N        runs per measurement (default 5; the median is printed),
#                     in rounds of one run of each tool compared
#     --sizes A,B,..  the small-file tree sizes (default 1000,20000,200000)
#     --million       add the 1 000 000-file tree (slow to generate)
#     --dirs          add the tree of 2 000 directories of 10 files
#     --large         add the 8 x 256 MB files
#     --no-pin        skip the two-core pass
#     --pin-only      only the two-core pass
#     --no-strace     skip the system call counts
#     --rerun-only    only the re-runs with nothing to do, each destination
#                     made once, untimed (no first copies, no large files):
#                     minutes instead of most of an hour at a million files
#     --scratch DIR   where the trees go (kept); default a temporary folder,
#                     removed at the end
#
# The build directory defaults to build/default. This is a measurement, not
# a test: nothing here runs in the test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=5
sizes=1000,20000,200000
million=0
dirs=0
large=0
pin=1
do_strace=1
rerun_only=0
scratch=
build=build/default
while (($#)); do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --sizes) sizes=$2; shift 2 ;;
    --million) million=1; shift ;;
    --dirs) dirs=1; shift ;;
    --large) large=1; shift ;;
    --no-pin) pin=0; shift ;;
    --pin-only) pin=2; shift ;;
    --no-strace) do_strace=0; shift ;;
    --rerun-only) rerun_only=1; shift ;;
    --scratch) scratch=$2; shift 2 ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) build=$1; shift ;;
  esac
done

update=$(realpath -m "$build/update/update")
tildscan=$(realpath -m "$build/tildscan/tildscan")
for prog in "$update" "$tildscan"; do
  [ -x "$prog" ] || { echo "no $prog (build it first)" >&2; exit 2; }
done
for tool in rsync cp tar find hyperfine taskset python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (tools/deps.sh installs it)" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (tools/deps.sh installs it)" >&2; exit 2; }
if ((do_strace)) && ! command -v strace >/dev/null; then
  echo "strace is missing (tools/deps.sh installs it)" >&2
  exit 2
fi

if [ -n "$scratch" ]; then
  mkdir -p "$scratch"
  scratch=$(realpath "$scratch")
  work=$(mktemp -d "$scratch/run.XXXXXX")
  trap 'rm -rf "$work"' EXIT
else
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/peers-bench.XXXXXX")
  work=$scratch/run
  mkdir "$work"
  trap 'rm -rf "$scratch"' EXIT
fi
export LC_ALL=C.UTF-8 TZ=UTC update tildscan

tree_ready() { [ -e "$1.complete" ]; }

# make_tree DIR FILES PER_DIR MAX_SIZE: a tree of FILES files of 1 to
# MAX_SIZE bytes (random, a fixed seed), PER_DIR to a directory, made once.
make_tree() {
  local dir=$1
  # The marker lives beside the tree, so that the tree itself holds only
  # the generated files.
  tree_ready "$dir" && return 0
  rm -rf "$dir"
  echo "  making $2 files in $dir" >&2
  python3 - "$@" <<'PY'
import os, random, sys
root, files, per, top = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
rnd = random.Random(1987)
block = os.urandom(1 << 16)
os.makedirs(root)
for i in range(files):
    if i % per == 0:
        sub = os.path.join(root, "d%07d" % (i // per))
        os.mkdir(sub)
    size = rnd.randint(1, top)
    start = rnd.randrange(0, len(block) - size) if size < len(block) else 0
    with open(os.path.join(sub, "f%07d.dat" % i), "wb") as f:
        f.write(block[start:start + size])
PY
  touch "$dir.complete"
}

make_large() {
  local dir=$1
  tree_ready "$dir" && return 0
  rm -rf "$dir"
  mkdir -p "$dir"
  echo "  making 8 files of 256 MB in $dir" >&2
  for i in 1 2 3 4 5 6 7 8; do
    head -c $((256 << 20)) /dev/urandom >"$dir/big$i.dat"
  done
  touch "$dir.complete"
}

make_tild() {
  local dir=$1
  tree_ready "$dir" && return 0
  rm -rf "$dir"
  echo "  making 100 000 entries in $dir" >&2
  python3 - "$dir" <<'PY'
import os, sys
root = sys.argv[1]
os.makedirs(root)
for d in range(100):
    path = os.path.join(root, "d%05d" % d)
    os.mkdir(path)
    for f in range(999):
        # Valid 8.3 names: the DOS name is the host name, and both programs
        # look at the same text. Three matches a directory.
        name = ("abcde~%02d.dat" % (f // 333)) if f % 333 == 0 else ("f%07d.dat" % f)
        open(os.path.join(path, name), "w").close()
PY
  touch "$dir.complete"
}

results=$work/results
: >"$results"
# measure PREFIX KEY PREPARE COMMAND [KEY PREPARE COMMAND ...]: the
# commands timed in rounds, one run of each per round, each round starting
# with the next one, so that a drift of the machine's speed over the minutes
# of a pass falls alike on every tool compared; then the median of each into
# $results as "KEY seconds", and the peak memory of one more run of each as
# "KEY.mem KB". PREPARE runs untimed before each run of its COMMAND.
measure() {
  local prefix=$1 json=$work/hf.json
  shift
  local -a keys=() preps=() cmds=()
  while (($#)); do
    keys+=("$1") preps+=("$2") cmds+=("$3")
    shift 3
  done
  local n=${#keys[@]} r k i
  for ((i = 0; i < n; i++)); do : >"$work/times.$i"; done
  for ((r = 0; r < runs; r++)); do
    for ((k = 0; k < n; k++)); do
      i=$(((r + k) % n))
      hyperfine --shell bash --runs 1 --prepare "${preps[i]}" --export-json "$json" \
        -n "${keys[i]}" "$prefix ${cmds[i]}" >/dev/null 2>&1 || {
        echo "  ${keys[i]} failed: ${cmds[i]}" >&2
        return 1
      }
      python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["times"][0])' \
        "$json" >>"$work/times.$i"
    done
  done
  local median mem
  for ((i = 0; i < n; i++)); do
    median=$(python3 -c 'import statistics,sys; print(statistics.median(float(l) for l in open(sys.argv[1])))' \
      "$work/times.$i")
    bash -c "${preps[i]}"
    mem=$(/usr/bin/time -f %M bash -c "$prefix ${cmds[i]}" 2>&1 >/dev/null | tail -1)
    echo "${keys[i]} $median" >>"$results"
    echo "${keys[i]}.mem $mem" >>"$results"
    printf '  %-28s %9.3f s %9s KB\n' "${keys[i]}" "$median" "$mem"
  done
}

# The command lines, over a source S and a destination D. update sees its
# source as C: and its destination as D:. Under taskset, the prefix holds
# the whole pipeline to the two cores. The shell execs the program, as it
# does a lone command such as cp's: a fork of the shell to wait for it
# would be timed with update alone.
update_cmd() { echo "cd '$1' && DOSDRIVE_C='$1' DOSDRIVE_D='$2' exec '$update' . d: /ts >/dev/null"; }
cp_cmd() { echo "cp -a '$1/.' '$2/'"; }
rsync_cmd() { echo "rsync -a '$1/' '$2/'"; }
tar_cmd() { echo "(cd '$1' && tar cf - .) | (cd '$2' && tar xpf -)"; }
# What runs before each timed run, untimed, so that every run of every tool
# starts alike: its source read into the page cache (as the later runs of
# a median find it anyway, where a single run at a million files would pay
# alone for a cold source that the tools after it find warm), and nothing
# an earlier run wrote or removed still being written out.
settled() { echo "sync"; }
# fresh DST SRC: an empty destination, the source read, the disc settled.
fresh() {
  echo "rm -rf '$1' && mkdir -p '$1' && find '$2' -type f -print0 | xargs -0 -P4 cat >/dev/null && $(settled)"
}

# first_copies SRC PREFIX KEY: a first copy of SRC by every tool, as
# KEY.update, KEY.cp, KEY.rsync and KEY.tar.
first_copies() {
  local src=$1 prefix=$2 key=$3
  local -a timed=()
  for tool in update cp rsync tar; do
    local dst=$work/$tool
    timed+=("$key.$tool" "$(fresh "$dst" "$src")" "bash -c \"$("${tool}_cmd" "$src" "$dst")\"")
  done
  measure "$prefix" "${timed[@]}"
}

# copies LABEL SRC PREFIX TAG: first copies by every tool, then re-runs.
copies() {
  local label=$1 src=$2 prefix=$3 tag=$4
  if ((!rerun_only)); then
    echo "$label: first copy"
    first_copies "$src" "$prefix" "$tag.first"
  fi
  local -a timed=()
  echo "$label: re-run with nothing to do"
  for tool in update rsync; do
    local dst=$work/$tool
    bash -c "$(fresh "$dst" "$src")" && bash -c "$("${tool}_cmd" "$src" "$dst")"
    timed+=("$tag.rerun.$tool" "$(settled)" "bash -c \"$("${tool}_cmd" "$src" "$dst")\"")
  done
  measure "$prefix" "${timed[@]}"
  rm -rf "$work/update" "$work/cp" "$work/rsync" "$work/tar"
}

# Each run of either starts with the tree's directories read, as a copy
# starts with its source read: after a long pass the tree may have left the
# page cache, and the first program timed would pay alone for reading it.
tildscan_pass() {
  local prefix=$1 tag=$2 dir=$scratch/tild
  local warm="find '$dir' >/dev/null"
  echo "tildscan over 100 000 entries"
  measure "$prefix" \
    "$tag.tild.tildscan" "$warm" "bash -c \"cd '$dir' && printf 'c\\r' | DOSDRIVE_C='$dir' '$tildscan' >/dev/null\"" \
    "$tag.tild.find" "$warm" "bash -c \"find '$dir' -name '?????~*' >/dev/null\""
}

IFS=, read -r -a size_list <<<"$sizes"
echo "trees in $scratch"
for n in "${size_list[@]}"; do make_tree "$scratch/small-$n" "$n" 100 12500; done
((million)) && make_tree "$scratch/million" 1000000 100 2000
((dirs)) && make_tree "$scratch/dirs-20000" 20000 10 12500
((large && !rerun_only)) && make_large "$scratch/large"
make_tild "$scratch/tild"
expected=$(find "$scratch/tild" -name '?????~*' | wc -l)
found=$(cd "$scratch/tild" && printf 'c\r' | DOSDRIVE_C="$scratch/tild" "$tildscan" | grep -o 'abcde~[0-9]*\.dat' | wc -l)
if [ "$found" != "$expected" ]; then
  echo "tildscan lists $found of the $expected names find finds" >&2
  exit 1
fi

passes=()
((pin != 2)) && passes+=("all cores|")
((pin)) && passes+=("two cores (taskset -c 0,1)|taskset -c 0,1")
for pass in "${passes[@]}"; do
  title=${pass%%|*} prefix=${pass#*|}
  tag=all
  [ -n "$prefix" ] && tag=pin
  echo "== $title"
  for n in "${size_list[@]}"; do copies "$n files" "$scratch/small-$n" "$prefix" "$tag.$n"; done
  ((million)) && copies "1000000 files" "$scratch/million" "$prefix" "$tag.1000000"
  ((dirs)) && copies "20000 files, 10 to a directory" "$scratch/dirs-20000" "$prefix" "$tag.dirs"
  if ((large && !rerun_only)); then
    echo "8 x 256 MB: first copy"
    first_copies "$scratch/large" "$prefix" "$tag.large.first"
    rm -rf "$work/update" "$work/cp" "$work/rsync" "$work/tar"
  fi
  tildscan_pass "$prefix" "$tag"
done

# System calls: the difference between a tree of 2 000 files and one of
# 1 000 (100 to a directory, as above), divided by 1 000, so that what a run
# does once does not count.
if ((do_strace)); then
  make_tree "$scratch/small-1000" 1000 100 12500
  make_tree "$scratch/small-2000" 2000 100 12500
  # trace_calls COMMAND OUT: the system calls of the command and its
  # children, as "name count" lines. The whole trace is counted, not
  # strace -c's summary, which leaves out the calls strace has no name for
  # (getxattrat, on this strace, is "syscall_0x1d0").
  trace_calls() {
    strace -f -qq -o "$work/strace.out" bash -c "$1" >/dev/null 2>&1
    awk '{ sub(/^[0-9]+ +/, "") }
         /^(\+\+\+|---)/ || /resumed>/ { next }
         { n = index($0, "("); if (n > 1) count[substr($0, 1, n - 1)]++ }
         END { for (k in count) print k, count[k] }' "$work/strace.out" >"$2"
    rm -f "$work/strace.out"
  }
  calls_of() {
    trace_calls "$1" "$work/calls.txt"
    awk '{ total += $2 } END { print total }' "$work/calls.txt"
  }
  echo "system calls per file (2 000-file tree minus 1 000-file tree, / 1 000)"
  for tool in update cp rsync; do
    for n in 1000 2000; do
      dst=$work/sc-$tool-$n
      rm -rf "$dst" && mkdir -p "$dst"
      first=$(calls_of "$("${tool}_cmd" "$scratch/small-$n" "$dst")")
      echo "$tool.calls.first.$n $first" >>"$results"
      # cp has no re-run: it copies everything again.
      if [ "$tool" != cp ]; then
        again=$(calls_of "$("${tool}_cmd" "$scratch/small-$n" "$dst")")
        echo "$tool.calls.rerun.$n $again" >>"$results"
      fi
      rm -rf "$dst"
    done
  done
  # update's own calls by name, per copied file and per unchanged file.
  for kind in first rerun; do
    for n in 1000 2000; do
      dst=$work/sc-upd-$n
      [ "$kind" = first ] && { rm -rf "$dst" && mkdir -p "$dst"; }
      [ "$kind" = rerun ] && [ ! -d "$dst" ] && { mkdir -p "$dst" && bash -c "$(update_cmd "$scratch/small-$n" "$dst")"; }
      trace_calls "$(update_cmd "$scratch/small-$n" "$dst")" "$work/by-name-$kind-$n"
    done
    python3 - "$work/by-name-$kind-1000" "$work/by-name-$kind-2000" "$kind" <<'PY'
import sys
def calls(path):
    out = {}
    for line in open(path):
        name, count = line.split()
        out[name] = int(count)
    return out
a, b = calls(sys.argv[1]), calls(sys.argv[2])
per = {k: (b.get(k, 0) - a.get(k, 0)) / 1000 for k in set(a) | set(b)}
shown = sorted(((v, k) for k, v in per.items() if v >= 0.05), reverse=True)
label = "copied" if sys.argv[3] == "first" else "unchanged"
print("  update, per %s file: %s" % (label, ", ".join("%s %.2f" % (k, v) for v, k in shown)))
PY
  done
  rm -rf "$work"/sc-upd-*
fi

echo
python3 - "$results" "$million" "$large" "$dirs" <<'PY'
import sys
t = {}
for line in open(sys.argv[1]):
    k, v = line.split()
    t[k] = float(v)
def ratio(a, b):
    return "%6.2f" % (t[a] / t[b]) if a in t and b in t and t[b] > 0 else "     -"
tags = sorted({k.split(".")[0] for k in t if k.startswith(("all.", "pin."))}, key=lambda x: x != "all")
sizes = sorted({int(k.split(".")[1]) for k in t if k.split(".")[1].isdigit()})
for tag in tags:
    print("ratios (medians), %s" % ("all cores" if tag == "all" else "two cores"))
    print("  %-12s %8s %8s %8s %8s %8s %9s %9s" % (
        "tree", "upd s", "/cp", "/rsync", "/tar", "rerun s", "/rsync", "mem/rsync"))
    for n in sizes + (["dirs"] if sys.argv[4] == "1" else []) + (["large"] if sys.argv[3] == "1" else []):
        p = "%s.%s." % (tag, n)
        if p + "first.update" not in t and p + "rerun.update" not in t:
            continue
        mem = max(t.get(p + "first.update.mem", 0), t.get(p + "rerun.update.mem", 0))
        memr = max(t.get(p + "first.rsync.mem", 0), t.get(p + "rerun.rsync.mem", 0))
        print("  %-12s %8s %s %s %s %8s %s %9s" % (
            n, "%.3f" % t[p + "first.update"] if p + "first.update" in t else "-",
            ratio(p + "first.update", p + "first.cp"),
            ratio(p + "first.update", p + "first.rsync"), ratio(p + "first.update", p + "first.tar"),
            "%.3f" % t[p + "rerun.update"] if p + "rerun.update" in t else "-",
            ratio(p + "rerun.update", p + "rerun.rsync"),
            "%.2f" % (mem / memr) if memr else "-"))
    if "%s.20000.first.update" % tag in t and "%s.1000000.first.update" % tag in t:
        a = t["%s.1000000.first.update" % tag] / 1e6
        b = t["%s.20000.first.update" % tag] / 2e4
        print("  first copy, time per file at 1 000 000 / at 20 000: %.2f" % (a / b))
    p = tag + ".tild."
    if p + "tildscan" in t:
        print("  tildscan over 100 000 entries: %.3f s, /find %s, memory %d KB" % (
            t[p + "tildscan"], ratio(p + "tildscan", p + "find"), t[p + "tildscan.mem"]))
calls = {k: v for k, v in t.items() if ".calls." in k}
if calls:
    print("system calls per file")
    for tool in ("update", "cp", "rsync"):
        row = []
        for kind, label in (("first", "copied"), ("rerun", "unchanged")):
            a, b = calls.get("%s.calls.%s.1000" % (tool, kind)), calls.get("%s.calls.%s.2000" % (tool, kind))
            if a is not None and b is not None:
                row.append("%s %.1f" % (label, (b - a) / 1000))
        print("  %-8s %s" % (tool, ", ".join(row)))
PY
