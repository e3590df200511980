#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What one cold CI run costs: clones a commit (default: the current one) into a temporary folder
# and runs scripts/test.sh there as .ci/run does, with ccache off and pinned to N cores (default
# 2), then prints wall and CPU time per phase, the source line count (code + tests) and the CPU
# seconds per 1,000 lines. scripts/setup.sh must have been run on this machine already.
#
#   scripts/ci-cost.sh [--cores N] [--first-core K] [--keep] [COMMIT]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

cores=2
first=0
keep=0
commit=HEAD
while [ $# -gt 0 ]; do
  case "$1" in
    --cores) cores=$2; shift 2 ;;
    --first-core) first=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '3,9p' "$0"; exit 0 ;;
    *) commit=$1; shift ;;
  esac
done

rev=$(git -C "$root" rev-parse --verify "$commit^{commit}")
work=$(mktemp -d "${TMPDIR:-/tmp}/pm-ci-cost.XXXXXX")
if [ $keep -eq 0 ]; then trap 'rm -rf "$work"' EXIT; fi
git clone --quiet --no-local --no-checkout "$root" "$work/src"
git -C "$work/src" checkout --quiet "$rev"
# Files that scripts/setup.sh fetches into the tree (fonts) come along; the steps skip what is there.
if [ -d "$root/third_party_fetched" ]; then cp -a "$root/third_party_fetched" "$work/src/"; fi
for step in "$work/src"/scripts/setup.d/*.sh; do
  [ -e "$step" ] && bash "$step" "$work/src" >/dev/null
done

cpus=$(seq -s, "$first" $((first + cores - 1)))
times_file="$work/phases"
: >"$times_file"
status=0
(cd "$work/src" && CCACHE_DISABLE=1 PM_PHASE_TIMES="$times_file" taskset -c "$cpus" scripts/test.sh) \
  >"$work/test.log" 2>&1 || status=$?

# The clone's own files (ls-files names them relative to the clone, so cat runs there).
lines=$(cd "$work/src" && git ls-files -z -- '*.cpp' '*.h' '*.c' '*.hpp' | xargs -0 cat | wc -l)
test_lines=$(cd "$work/src" && git ls-files -z -- 'tests/*.cpp' 'tests/*.h' 'tests/*.c' | xargs -0 cat | wc -l)
# One summary per ctest run (the sanitizer build's, then the optimised numeric tests').
summary=$(grep -E '^[0-9]+% tests passed' "$work/test.log" || true)

echo "ci-cost: commit ${rev:0:12} on $cores cores (CPUs $cpus), ccache off"
awk -v lines="$lines" '
  { printf "%-10s wall %7.1f s (%5.1f min)   CPU %8.1f s (%5.1f min)\n", $1, $2, $2 / 60, $3, $3 / 60; w += $2; c += $3 }
  END {
    printf "%-10s wall %7.1f s (%5.1f min)   CPU %8.1f s (%5.1f min)\n", "total", w, w / 60, c, c / 60
    printf "CPU per 1,000 source lines: %.1f s\n", c / (lines / 1000)
  }' "$times_file"
echo "source lines: $lines (tests $test_lines, code $((lines - test_lines)))"
[ -n "$summary" ] && echo "$summary" | sed 's/^/tests: /'
if [ $status -ne 0 ]; then
  echo "ci-cost: scripts/test.sh failed (exit $status); log: $work/test.log" >&2
  trap - EXIT
  exit $status
fi
if [ $keep -eq 1 ]; then echo "kept: $work"; fi
