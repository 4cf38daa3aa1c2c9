#!/usr/bin/env bash
# Builds and runs every test: the unit and integration tests under the address and undefined-behaviour
# sanitizers and, optimized, in the Windows cross build under Wine; the browser, desktop and package tests on
# the release build (with the programs they start and pack, and the benchmarks, which must keep compiling).
# It also checks that every C++ file is as clang-format writes it (scripts/check_format.sh), which names the
# files that are not. Each stage's time is printed as it ends; the last line sums up the three test runs
# ("N passed, N failed").
#
# The stages run as three chains side by side: the Windows chain (its libraries, build, then its tests under
# Wine) and the sanitizer chain (build, then the unit and integration tests) at normal priority, the release
# chain (build, then the browser, desktop and package tests) at a lower one (nice 10), taking what the others
# leave. Each chain has a scheduling group of its own; every test run is at normal priority, so that none is
# starved into a timeout.
# A stage run beside another writes to build/stage-<name>.log, shown when it ends.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
mkdir -p build

# Runs one stage and prints how long it took, and the processor time it used (over both cores, with
# whatever ran beside it).
stage() {
  local name="$1" TIMEFORMAT
  shift
  TIMEFORMAT="== stage '$name' took %0R s (processor: %0U s user, %0S s system)"
  time "$@"
}
# Gives the calling stage chain the default priority back, its scheduling group included (the kernel
# groups each session for scheduling where autogroup is on: the group's nice value counts, not only the
# processes').
at_full_priority() {
  echo 0 2>/dev/null >/proc/self/autogroup || true
  renice -n 0 -p $$ >/dev/null 2>&1 || true
}
export -f stage at_full_priority

# Starts a stage chain beside the front, at the priority given and in a session of its own (ended with the
# script if the script stops first); finish_beside waits for it and shows its output.
declare -A BESIDE_PID
trap 'for pid in "${BESIDE_PID[@]}"; do kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true; done' EXIT
beside() {
  local name="$1" niceness="$2" commands="$3"
  setsid bash -c 'echo "$1" 2>/dev/null >/proc/self/autogroup; renice -n "$1" -p $$ >/dev/null; set -e; '"$commands" \
    _ "$niceness" >"build/stage-$name.log" 2>&1 &
  BESIDE_PID[$name]=$!
}
failed_stages=()
finish_beside() {
  local name="$1" status=0
  wait "${BESIDE_PID[$name]}" || status=$?
  unset "BESIDE_PID[$name]"
  cat "build/stage-$name.log" >&2
  if ((status != 0)); then
    echo "== stage '$name' failed (exit status $status)" >&2
    failed_stages+=("$name")
  fi
}

stage setup bash scripts/setup.sh
stage windows-setup bash scripts/windows/setup.sh

beside windows 0 '
  stage windows-libraries bash -c "bash scripts/windows/build_deps.sh >/dev/null &&
    bash scripts/windows/build_sqlite.sh >/dev/null && bash scripts/windows/wine_prefix.sh >/dev/null"
  stage windows-build bash scripts/build.sh windows
  stage windows-tests bash scripts/ctest_retrying.sh build/windows -j 2 --timeout 1200 --output-on-failure'
beside release 10 '
  stage release-build bash scripts/build.sh release browser_desktop_package_tests benchmarks
  at_full_priority
  stage release-tests bash scripts/ctest_retrying.sh build/release -L "browser|desktop|package" \
    --output-on-failure -j 2 --timeout 600'
stage asan-build bash scripts/build.sh asan unit_and_integration_tests
if ! stage asan-tests bash scripts/ctest_retrying.sh build/asan -L "unit|integration" -j 2 --timeout 600 \
  --output-on-failure 2>&1 | tee build/stage-asan-tests.log; then
  failed_stages+=(asan-tests)
fi
# While the other chains finish.
if ! stage format bash scripts/check_format.sh; then
  failed_stages+=(format)
fi

finish_beside windows
finish_beside release
trap - EXIT
echo "== all stages took $((SECONDS - started)) s${failed_stages[*]:+; failed: ${failed_stages[*]}}" >&2

# One line for the three test runs, from ctest's own summaries ("100% tests passed, 0 tests failed out of
# 379"); a test run that stopped before its summary counts as one failure.
passed=0 failed=0
for log in build/stage-asan-tests.log build/stage-windows.log build/stage-release.log; do
  summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [ -z "$summary" ]; then
    failed=$((failed + 1))
    continue
  fi
  read -r run_failed run_total < <(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1 \2/' <<<"$summary")
  passed=$((passed + run_total - run_failed))
  failed=$((failed + run_failed))
done
echo "$passed passed, $failed failed"
((failed == 0 && ${#failed_stages[@]} == 0))
