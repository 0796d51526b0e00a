#!/usr/bin/env bash
# Times a backup of about 20 MB in 300 files onto 1.44 MB floppy images and
# its restore, with a scripted disc changer answering every prompt (a fresh
# mkfs.fat image for each disc of the backup, the saved discs in turn for
# the restore). Prints the time of every disc and how it grows with the
# number of discs: every pass meets every source file again, so a pass
# costs the copying of what goes onto its disc plus a look at each of the
# files, and the script prints that cost per file from the passes.
#
#   bench/series_bench.sh [build-dir]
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
command -v mkfs.fat >/dev/null || { echo "mkfs.fat is missing (tools/deps.sh installs it)" >&2; exit 2; }

root=$(mktemp -d "${TMPDIR:-/tmp}/series-bench.XXXXXX")
trap 'rm -rf "$root"' EXIT
export LC_ALL=C.UTF-8 TZ=UTC
python3 - "$root" "$update" <<'PY'
import os, random, shutil, subprocess, sys, time
root, update = sys.argv[1], sys.argv[2]
rnd = random.Random(1994)
block = bytes(rnd.getrandbits(8) for _ in range(1 << 20))
src = os.path.join(root, "c", "prog")
os.makedirs(src)
total = 0
for i in range(300):
    # Mostly small files, a few large ones that are split over discs.
    size = rnd.randint(1000, 80000) if i % 50 else rnd.randint(1000000, 2500000)
    with open(os.path.join(src, "f%04d.dat" % i), "wb") as f:
        left = size
        while left:
            n = min(left, len(block))
            f.write(block[:n])
            left -= n
    total += size
os.makedirs(os.path.join(root, "d", "prog"))
img = os.path.join(root, "a.img")
def blank():
    if os.path.exists(img):
        os.remove(img)
    subprocess.run(["mkfs.fat", "-C", img, "1440"], check=True, stdout=subprocess.DEVNULL)
env = dict(os.environ, DOSDRIVE_C=os.path.join(root, "c"), DOSDRIVE_D=os.path.join(root, "d"),
           DOSDRIVE_A=img)
prompt = b"(or h for help) "

def run(args, at_prompt):
    """Runs update, calling at_prompt(n) at the n-th disc prompt; returns
    the seconds each disc took (prompt to prompt, changer time left out)."""
    p = subprocess.Popen([update] + args, cwd=os.path.join(root, "c"), env=env,
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    os.set_blocking(p.stdout.fileno(), False)
    buf, times, start, n = b"", [], time.perf_counter(), 0
    while True:
        chunk = p.stdout.read()
        if chunk:
            buf += chunk
        if buf.endswith(prompt):
            times.append(time.perf_counter() - start)
            buf, n = b"", n + 1
            at_prompt(n)
            start = time.perf_counter()
            p.stdin.write(b"\n")
            p.stdin.flush()
        elif p.poll() is not None:
            times.append(time.perf_counter() - start)
            break
        elif not chunk:
            time.sleep(0.002)
    if p.returncode != 0:
        sys.exit("update ended with %d" % p.returncode)
    return times

def save_and_blank(n):
    shutil.move(img, os.path.join(root, "disc%d.img" % n))
    blank()

blank()
backup = run(["c:\\prog\\*.*", "a:", "/ms"], save_and_blank)
shutil.move(img, os.path.join(root, "disc%d.img" % len(backup)))
shutil.copy(os.path.join(root, "disc1.img"), img)
restore = run(["a:*.*", "d:\\prog", "/s"],
              lambda n: shutil.copy(os.path.join(root, "disc%d.img" % (n + 1)), img))
for i in range(300):
    name = "f%04d.dat" % i
    with open(os.path.join(src, name), "rb") as a, open(os.path.join(root, "d", "prog", name), "rb") as b:
        if a.read() != b.read():
            sys.exit("restored %s differs" % name)

print("source: 300 files, %.1f MB; %d discs of 1.44 MB" % (total / 1e6, len(backup)))
print("disc  backup s  restore s")
for i, t in enumerate(backup):
    r = restore[i] if i < len(restore) else float("nan")
    print("%4d  %8.3f  %9.3f" % (i + 1, t, r))
print("backup %.2f s in all, %.3f s per disc; restore %.2f s, %.3f s per disc" %
      (sum(backup), sum(backup) / len(backup), sum(restore), sum(restore) / len(restore)))
# Every pass of the backup meets all 300 files; the discs that take only a
# few parts show what meeting a file again costs.
half = len(backup) // 2
first, last = sum(backup[:half]) / max(half, 1), sum(backup[half:]) / max(len(backup) - half, 1)
print("growth: the later half of the discs takes %.2f times the time of the earlier half" %
      (last / first if first else float("nan")))
cheapest = min(backup)
print("a pass costs at most %.1f us per source file met (the cheapest disc / 300 files)" %
      (cheapest / 300 * 1e6))
PY
