#!/usr/bin/env bash
# Builds and runs the comparison benchmark: CompareFiles over a 100,000-entry index against
# `rsync -a --dry-run` of the same tree. Usage: bench/compare.sh [build-dir] [entries] [runs]
set -euo pipefail
build=${1:-build/bench-release}
here=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSIVANE_GUI=OFF >/dev/null
cmake --build "$build" -j2 --target bench_compare
"$build/bin/bench_compare" "${2:-100000}" "${3:-5}"
