#!/usr/bin/env bash
# Builds the suite and runs every test: the normal build, the sanitizer
# build, and a short, fixed run of each fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
jobs=$(nproc)

for preset in default asan; do
  echo "== build and test: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

echo "== fuzz"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" --target fuzzers
for f in build/fuzz/*/*_fuzz; do
  [ -x "$f" ] || continue
  echo "-- $(basename "$f")"
  "$f" -runs=200000 -max_len=300 -seed=1 2>&1 | tail -n 2
done
