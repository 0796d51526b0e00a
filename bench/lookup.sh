#!/usr/bin/env bash
# Builds lookup_bench and measures the cost of one name look-up through the
# DOS layer in directories of 100, 10 000 and 100 000 entries, and in FAT16
# image directories of 10 and 10 000 entries, on a scratch tree that is
# removed afterwards. Usage: bench/lookup.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j6 --target lookup_bench >/dev/null
scratch=$(mktemp -d "${TMPDIR:-/tmp}/lookup_bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
"$build/bench/lookup_bench" "$scratch" 100 10000 100000
"$build/bench/lookup_bench" --image "$scratch" 10 10000
