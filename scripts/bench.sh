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
progs=("$@")
if [ ${#progs[@]} -eq 0 ]; then
  # The build's own list of the programs under bench/, so none is left out by its name.
  while IFS= read -r p; do
    [ -n "$p" ] && progs+=("$p")
  done <build-bench/bench_programs.txt
fi
failed=()
# Every program prints its goals as "goal | what | value | <= target | met"; they are gathered here
# into one table at the end, each beside the program that measured it.
goals=$(mktemp "${TMPDIR:-/tmp}/pm-bench-goals.XXXXXX")
trap 'rm -f "$goals"' EXIT
for p in "${progs[@]}"; do
  echo "== $p"
  if [ ! -x "build-bench/bin/$p" ]; then
    echo "bench.sh: build-bench/bin/$p was not built" >&2
    failed+=("$p")
    continue
  fi
  # One program's failure does not keep the others from running; it is named at the end.
  "build-bench/bin/$p" | tee >(sed -n "s/^goal | /$p | /p" >>"$goals") || failed+=("$p")
done
wait
if [ -s "$goals" ]; then
  echo
  echo "== goals ($(grep -c ' | met$' "$goals") met, $(grep -c ' | MISSED$' "$goals") missed, $(grep -c ' | not measured' "$goals") not measured; load $(cut -d' ' -f1-3 /proc/loadavg))"
  column -t -s '|' -o '|' "$goals" 2>/dev/null || cat "$goals"
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "bench.sh: failed: ${failed[*]}" >&2
  exit 1
fi
