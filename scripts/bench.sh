#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds build-bench/ (Release) and runs every benchmark program, or those named.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
launcher=()
if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DPM_BUILD_TESTS=OFF -DPM_BUILD_BENCH=ON "${launcher[@]}" >/dev/null
cmake --build build-bench -j "$(nproc 2>/dev/null || echo 2)"
shopt -s nullglob
progs=("$@")
if [ ${#progs[@]} -eq 0 ]; then
  for b in build-bench/bin/bench_*; do progs+=("$(basename "$b")"); done
fi
for p in "${progs[@]}"; do
  echo "== $p"
  "build-bench/bin/$p"
done
