#!/usr/bin/env bash
# Builds the suite and runs every test: the normal build, the sanitizer
# build, and a short, fixed run of each fuzzer. The last line sums up what
# passed; any failure ends the script with a non-zero status before it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
jobs=$(nproc)
log=$(mktemp)
trap 'rm -f "$log"' EXIT

summary=()
for preset in default asan; do
  echo "== build and test: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs" | tee "$log"
  echo "-- $preset: built and tested in $SECONDS s since the start"
  # "100% tests passed, 0 tests failed out of 420"
  total=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$log")
  summary+=("$preset ${total:-?} tests")
done

echo "== fuzz"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" --target fuzzers
fuzzers=0
runs=30000
for f in build/fuzz/*/*_fuzz; do
  [ -x "$f" ] || continue
  echo "-- $(basename "$f")"
  "$f" -runs=$runs -max_len=300 -seed=1 >"$log" 2>&1 || { cat "$log"; exit 1; }
  tail -n 2 "$log"
  fuzzers=$((fuzzers + 1))
done
summary+=("fuzz $fuzzers fuzzers x $runs runs")

echo "== passed: ${summary[0]}, ${summary[1]}, ${summary[2]}"
