#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer targets with clang in build-fuzz/ (AddressSanitizer and
# UndefinedBehaviorSanitizer, stopping at the first report) and runs each for a while, every
# target pinned to a core of its own.
#
#   scripts/fuzz.sh [--minutes N] [--jobs N] [--merge] [--build-only] [TARGET...]
#
# TARGET is a name from tests/fuzz/*.cmake (decode, exif, ...); all by default. --minutes is the
# time per target (default 10). --jobs caps how many run (and compile) at once; by default one
# per core this process may use, so `taskset -c 2-7 scripts/fuzz.sh` keeps to cores 2-7. Each
# target starts from its seeds (tests/fuzz/corpus/<target>/) and the inputs earlier runs kept
# (tests/fuzz/grown/<target>/), grows a writable corpus in build-fuzz/corpus/<target>/ (kept
# between runs), writes crashing inputs to build-fuzz/artifacts/ and its log to build-fuzz/logs/.
# --merge then moves into tests/fuzz/grown/<target>/ the grown inputs that reach code neither
# saved corpus reaches, to be committed so the replay tests keep them. One line per target: runs,
# coverage, corpus, and the finding if any. Exits non-zero when a target found something. Run by
# hand; CI replays the saved corpora (ctest -L fuzz) and runs --build-only, which only compiles
# and links the targets with clang, at -O0 without debug information or sanitizers in the
# libraries (the cheapest build that shows what clang refuses), in build-fuzz-check/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

minutes=10
jobs=0
merge=0
build_only=0
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --minutes) minutes=${2:?--minutes needs a number}; shift 2 ;;
    --jobs) jobs=${2:?--jobs needs a number}; shift 2 ;;
    --merge) merge=1; shift ;;
    --build-only) build_only=1; shift ;;
    -h|--help) sed -n '3,21p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
case "$minutes" in ''|*[!0-9]*|0) echo "fuzz.sh: --minutes takes a whole number above 0" >&2; exit 2 ;; esac
case "$jobs" in ''|*[!0-9]*) echo "fuzz.sh: --jobs takes a whole number" >&2; exit 2 ;; esac

known=($(sed -n 's/.*pm_add_fuzz_target(NAME \([A-Za-z0-9_]*\).*/\1/p' tests/fuzz/*.cmake | sort))
if [ ${#targets[@]} -eq 0 ]; then targets=("${known[@]}"); fi
for t in "${targets[@]}"; do
  if [[ " ${known[*]} " != *" $t "* ]]; then
    echo "fuzz.sh: no target '$t' (known: ${known[*]})" >&2
    exit 2
  fi
done

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz.sh: clang++ missing; run scripts/setup.sh" >&2
  exit 1
fi

# The cores this process may run on (taskset narrows them), one per running target.
cores=()
for part in $(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status | tr ',' ' '); do
  if [[ $part == *-* ]]; then
    for ((c = ${part%-*}; c <= ${part#*-}; ++c)); do cores+=("$c"); done
  else
    cores+=("$part")
  fi
done
if [ ${#cores[@]} -eq 0 ]; then mapfile -t cores < <(seq 0 $(($(nproc) - 1))); fi
if [ "$jobs" -eq 0 ] || [ "$jobs" -gt ${#cores[@]} ]; then jobs=${#cores[@]}; fi
if [ "$jobs" -gt ${#targets[@]} ]; then jobs=${#targets[@]}; fi

launcher=()
if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
if [ "$build_only" -eq 1 ]; then
  build=build-fuzz-check
  cmake -S . -B "$build" -G Ninja \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-g0 -O0" -DCMAKE_CXX_FLAGS_DEBUG="-g0 -O0" \
    -DPM_SANITIZE= -DPM_FUZZ=ON "${launcher[@]}" >/dev/null
  cmake --build "$build" -j "$jobs" --target "${targets[@]/%/_fuzz}"
  echo "fuzz.sh: ${#targets[@]} target(s) built in $build"
  exit 0
fi
build=build-fuzz
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
  -DPM_SANITIZE=address -DPM_FUZZ=ON "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]/%/_fuzz}"

mkdir -p "$build/artifacts" "$build/logs"
# Sanitizer reports stop the run (the build adds -fno-sanitize-recover); leaks are findings too.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:allocator_may_return_null=1:detect_stack_use_after_return=0:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"

run_target() { # target core
  local t=$1 core=$2
  local corpus="$build/corpus/$t" log="$build/logs/$t.log" grown="tests/fuzz/grown/$t"
  local inputs=("tests/fuzz/corpus/$t")
  if [ -d "$grown" ]; then inputs+=("$grown"); fi
  mkdir -p "$corpus"
  rm -f "$log" "$build/logs/$t.merge.log"
  # -close_fd_mask=3 drops what the code under test prints (libjxl's diagnostics flood standard
  # error on damaged input); libFuzzer's own lines and the sanitizer reports still reach the log.
  taskset -c "$core" "$build/bin/${t}_fuzz" -max_total_time=$((minutes * 60)) -rss_limit_mb=2048 -timeout=10 \
    -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" \
    "$corpus" "${inputs[@]}" >"$log" 2>&1 || true
  if [ "$merge" -eq 1 ] && ! finding_of "$log" >/dev/null; then
    # Merged against a copy of both saved corpora, so only inputs reaching edges that none of
    # them reaches are kept (new edges, not new hit counts, so the committed corpus stays small).
    local known
    known=$(mktemp -d)
    for d in "${inputs[@]}"; do cp -r "$d/." "$known/"; done
    ls "$known" >"$known.before"
    taskset -c "$core" "$build/bin/${t}_fuzz" -merge=1 -use_counters=0 -close_fd_mask=3 -rss_limit_mb=2048 \
      -timeout=10 "$known" "$corpus" >"$build/logs/$t.merge.log" 2>&1 || true
    mkdir -p "$grown"
    { ls "$known" | grep -vxF -f "$known.before" || true; } | while read -r f; do mv "$known/$f" "$grown/"; done
    rm -rf "$known" "$known.before"
  fi
}

# The first line of a finding (sanitizer, deadly signal, time-out or memory limit), if any.
finding_of() {
  grep -m1 -E '^(==[0-9]+== ?ERROR|SUMMARY: |.*runtime error: )' "$1" && return 0
  return 1
}

echo "fuzz.sh: ${#targets[@]} target(s), $minutes min each, $jobs at once on cores ${cores[*]:0:$jobs}"
# Slot k runs targets k, k+jobs, ... one after another on its own core.
pids=()
for ((k = 0; k < jobs; ++k)); do
  (
    for ((i = k; i < ${#targets[@]}; i += jobs)); do run_target "${targets[$i]}" "${cores[$k]}"; done
  ) &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p"; done

found=0
for t in "${targets[@]}"; do
  log="$build/logs/$t.log"
  [ -f "$log" ] || echo "no log: the target did not run" >"$log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  if [ -z "$runs" ]; then runs=$(sed -n 's/^#\([0-9]*\).*/\1/p' <<<"$last"); fi
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  corp=$(sed -n 's/.* corp: \([0-9]*\)\/\([0-9]*[a-zA-Z]*\).*/\1 inputs, \2/p' <<<"$last")
  line="$t: ${runs:-0} runs, coverage ${cov:-?}, corpus ${corp:-?}"
  if finding=$(finding_of "$log"); then
    found=1
    artifact=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -1)
    line+=", FINDING: $finding${artifact:+ (input: $artifact)}"
  elif ! grep -q '^#[0-9]*[[:space:]]*DONE' "$log"; then
    found=1
    line+=", DID NOT FINISH: $(tail -n 1 "$log")"
  else
    line+=", no finding"
  fi
  if [ "$merge" -eq 1 ] && [ -f "$build/logs/$t.merge.log" ]; then
    added=$(sed -n 's/.*MERGE-OUTER: \([0-9]*\) new files.*/\1/p' "$build/logs/$t.merge.log" | tail -1)
    line+=", ${added:-0} kept in tests/fuzz/grown/$t"
  fi
  echo "$line"
done
exit $found
