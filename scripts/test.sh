#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds and runs every test under AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/),
# then builds the tests labelled "numeric" (vector kernels against their references) and only
# what they link at the build type of scripts/run.sh (RelWithDebInfo, build-release/) and runs
# them there, so the kernels are checked as the optimiser compiles them for users too, and
# compiles the fuzz targets with clang in build-fuzz-check/ (scripts/fuzz.sh --build-only); this
# is CI's run.
#   --tsan     the tests labelled "concurrency" under ThreadSanitizer (build-tsan/)
#   --release  every test in build-release/
#   --loaded   the same runs with every core held busy by stress-ng (installed here if missing, with
#              apt-get: a check that no test's verdict depends on the machine's load)
# Extra arguments after "--" go to ctest (to every run). Exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

mode=address
build=build-asan
loaded=0
ctest_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --tsan) mode=thread; build=build-tsan; shift ;;
    --release) mode=release; build=build-release; shift ;;
    --loaded) loaded=1; shift ;;
    --) shift; ctest_args+=("$@"); break ;;
    *) ctest_args+=("$1"); shift ;;
  esac
done

jobs=${PM_JOBS:-$(nproc 2>/dev/null || echo 2)}
# Tests that drive windows or the real program spend much of their time waiting for it, so on a
# small machine (CI's two cores) one test more than there are cores runs beside them; the tests
# wait for events, not for durations, so a busier machine changes no verdict.
test_jobs=$jobs
if [ "$jobs" -lt 8 ]; then test_jobs=$((jobs + 1)); fi

# PM_PHASE_TIMES=<file>: each phase appends "<phase> <wall seconds> <CPU seconds>" to the file
# (CPU time of the phase's processes, from the shell's children accounting); scripts/ci-cost.sh
# reads it.
# `times` must run in this shell (a command substitution would count its own subshell's children).
times_file=$(mktemp)
trap 'rm -f "$times_file"' EXIT
children_cpu() { # sets cpu_now
  times >"$times_file"
  cpu_now=$(awk 'NR == 2 { for (i = 1; i <= 2; i++) { split($i, p, "m"); s += p[1] * 60 + p[2] } } END { printf "%.1f", s }' "$times_file")
}
phase_start() { phase_wall=$(date +%s.%N); children_cpu; phase_cpu=$cpu_now; }
phase_end() {
  [ -n "${PM_PHASE_TIMES:-}" ] || return 0
  local wall cpu
  wall=$(date +%s.%N)
  children_cpu
  cpu=$cpu_now
  awk -v n="$1" -v w0="$phase_wall" -v w1="$wall" -v c0="$phase_cpu" -v c1="$cpu" \
    'BEGIN { printf "%s %.1f %.1f\n", n, w1 - w0, c1 - c0 }' >>"$PM_PHASE_TIMES"
}
launcher=()
if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi

# -g1: line tables only. Sanitizer and GoogleTest reports still name file and line; the build
# stays far cheaper than with full debug information, and the code is the same as with -g.
configure_sanitized() {
  cmake -S . -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS_DEBUG="-g1 -O1" -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" \
    -DPM_SANITIZE="$mode" "${launcher[@]}" >/dev/null
}
configure_release() {
  cmake -S . -B build-release -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPM_BUILD_TESTS=ON -DPM_SANITIZE= \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    "${launcher[@]}" >/dev/null
}

phase_start
if [ "$mode" = release ]; then configure_release; else configure_sanitized; fi
phase_end configure
phase_start
cmake --build "$build" -j "$jobs"
phase_end build

# intercept_tls_get_addr=0: the runtime's guess at the bounds of a dynamic TLS block reads a
# heap chunk's header as a TLS header whenever the block starts 16 bytes into a page (as Mesa's
# LLVM's block for the main thread now and then does, by where the heap happens to put it), and
# LeakSanitizer's exit-time scan then crashes on the bogus range after the test has passed. The
# guess only ever sizes such blocks at nought otherwise, and the blocks are heap chunks the scan
# reaches anyway, so leak checking loses nothing.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=0:allocator_may_return_null=1:intercept_tls_get_addr=0"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# ThreadSanitizer keeps the most history it can (history_size=7): a report whose earlier access it
# can no longer place (a oneTBB worker's read of a loop's caller's stack, its hand-over inside
# libtbb unseen) could not be matched by the oneTBB suppression and failed a test now and then
# under load; with the stack kept it is matched.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:history_size=7:suppressions=$root/scripts/tsan.supp"

if [ "$mode" = thread ]; then ctest_args=(-L concurrency "${ctest_args[@]}"); fi

if ! command -v dbus-run-session >/dev/null 2>&1 || ! command -v xvfb-run >/dev/null 2>&1; then
  echo "test.sh: dbus-run-session or xvfb-run missing; run scripts/setup.sh" >&2
  exit 1
fi
run_ctest() { # build folder, then ctest arguments
  local dir=$1
  shift
  dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" \
    ctest --test-dir "$dir" --output-on-failure -j "$test_jobs" "$@"
}
# True when every test that failed in the run whose output is in $2 (of build folder $1) failed
# only because LeakSanitizer's exit-time tracer crashed after the test itself had passed.
only_tracer_crashes() {
  local failed crashed
  failed=$(grep -c '^[0-9]*:' "$1/Testing/Temporary/LastTestsFailed.log" 2>/dev/null || echo 0)
  crashed=$(grep -c '^Tracer caught signal' "$2" || true)
  [ "$failed" -gt 0 ] && [ "$crashed" -ge "$failed" ]
}
rerun_log=$(mktemp)
stress_pid=
stop_stress() { [ -z "$stress_pid" ] || kill -- "$stress_pid" 2>/dev/null || true; }
trap 'stop_stress; report_flaky; rm -f "$times_file" "$rerun_log"' EXIT
if [ "$loaded" = 1 ]; then
  if ! command -v stress-ng >/dev/null 2>&1; then
    apt-get install -y --no-install-recommends stress-ng >/dev/null
  fi
  stress-ng --cpu "$(nproc)" --cpu-method matrixprod --quiet &
  stress_pid=$!
  echo "test.sh: stress-ng holds $(nproc) cores busy while the tests run" >&2
fi
flaky=() # "<build folder>: <test>" for each test that passed only when run again
failed_names() { sed -n 's/^[0-9]*://p' "$1/Testing/Temporary/LastTestsFailed.log" 2>/dev/null || true; }
run_tests() { # build folder, then ctest arguments
  local dir=$1 name
  local -a first
  if ! run_ctest "$@"; then
    # Failed tests run once more and must pass then (a window test can miss a deadline on a
    # loaded machine); each one that needed the second run is named "flaky: NAME" in the summary,
    # so a flake is seen, and one failing again fails the run. A test whose rerun only crashed
    # LeakSanitizer's tracer after passing gets one more run.
    mapfile -t first < <(failed_names "$dir")
    echo "test.sh: running the failed tests once more:" >&2
    printf '  %s\n' "${first[@]}" >&2
    if ! run_ctest "$dir" --rerun-failed 2>&1 | tee "$rerun_log"; then
      only_tracer_crashes "$dir" "$rerun_log" || exit 1
      echo "test.sh: only LeakSanitizer's tracer crashed; running these tests a last time:" >&2
      failed_names "$dir" | sed 's/^/  /' >&2
      run_ctest "$dir" --rerun-failed
    fi
    for name in "${first[@]}"; do flaky+=("$dir: $name"); done
  fi
}
# The summary of the tests that passed only on their second run.
report_flaky() {
  [ ${#flaky[@]} -gt 0 ] || return 0
  echo "test.sh: ${#flaky[@]} test(s) passed only when run again:" >&2
  local entry
  for entry in "${flaky[@]}"; do echo "flaky: ${entry#*: } (${entry%%: *})" >&2; done
}

phase_start
run_tests "$build" "${ctest_args[@]}"
phase_end tests

if [ "$mode" = address ]; then
  # The numeric tests once more, optimised as the program users run.
  phase_start
  configure_release
  phase_end rel-config
  phase_start
  cmake --build build-release -j "$jobs" --target pm_numeric_tests
  phase_end rel-build
  phase_start
  run_tests build-release -L '^numeric$' "${ctest_args[@]}"
  phase_end rel-tests
  # The libFuzzer targets compiled and linked with clang (not run: the replays above ran their
  # corpora), so that code clang refuses shows here rather than when someone next fuzzes.
  if command -v clang++ >/dev/null 2>&1; then
    phase_start
    scripts/fuzz.sh --build-only --jobs "$jobs"
    phase_end fuzz-build
  else
    echo "test.sh: clang++ missing, the fuzz targets are not compiled; run scripts/setup.sh" >&2
  fi
fi
