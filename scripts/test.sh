#!/usr/bin/env bash
# Builds everything and runs every test: the unit and integration tests under the address and
# undefined-behaviour sanitizers first, then the Windows cross build with its tests under Wine, then the
# whole suite (unit, integration, browser, desktop, package) on the release build. Each stage's time is
# printed as it ends; the last line is ctest's summary of the whole release suite.
#
# On two cores the builds of the later stages run beside the earlier stages, at lower priorities, so that
# the processor never waits while a stage does: the Windows libraries and the Windows build (nice 10) and
# the release build (nice 15) start with the sanitizer build, take what it leaves while it links, and most
# of the processor while the sanitizer tests wait on sleeps, sockets and child processes. The stage in front
# keeps the processor it needs, so the tests see no more contention than a busy machine gives them.
# A stage run beside another writes to build/stage-<name>.log, shown when it ends.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS

# Runs one stage and prints how long it took, and the processor time it used (over both cores, with
# whatever ran beside it).
stage() {
  local name="$1" TIMEFORMAT
  shift
  TIMEFORMAT="== stage '$name' took %0R s (processor: %0U s user, %0S s system)"
  time "$@"
}

# Starts a stage beside the next one, at a lower priority and in a process group of its own (ended with the
# script if the script fails first); finish_beside waits for it and shows its output.
declare -A BESIDE_PID
trap 'for pid in "${BESIDE_PID[@]}"; do kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true; done' EXIT
beside() {
  local name="$1" niceness="$2"
  shift 2
  mkdir -p build
  # A new session is a scheduling group of its own where the kernel groups sessions (autogroup): its nice
  # value, not only its processes', must be lowered for the stage in front to keep its priority.
  setsid bash -c 'echo "$2" 2>/dev/null >/proc/self/autogroup; begun=$SECONDS
    nice -n "$2" "${@:3}" && echo "== stage '"'"'$1'"'"' took $((SECONDS - begun)) s"' \
    _ "$name" "$niceness" "$@" >"build/stage-$name.log" 2>&1 &
  BESIDE_PID[$name]=$!
}
finish_beside() {
  local name="$1" status=0
  wait "${BESIDE_PID[$name]}" || status=$?
  cat "build/stage-$name.log" >&2
  if ((status != 0)); then
    echo "== stage '$name' failed (exit status $status)" >&2
    exit "$status"
  fi
}

stage setup bash scripts/setup.sh
stage windows-setup bash scripts/windows/setup.sh

beside windows-build 10 bash -c 'bash scripts/windows/build_deps.sh >/dev/null &&
  bash scripts/windows/wine_prefix.sh >/dev/null && bash scripts/build.sh windows'
beside release-build 15 bash scripts/build.sh release
stage asan-build bash scripts/build.sh asan unit_and_integration_tests
stage asan-tests bash scripts/ctest_retrying.sh build/asan -L "unit|integration" -j 2 --timeout 600 --output-on-failure

finish_beside windows-build
stage windows-tests bash scripts/ctest_retrying.sh build/windows -j 2 --timeout 1200 --output-on-failure
finish_beside release-build

echo "== all stages before the release suite took $((SECONDS - started)) s" >&2
trap - EXIT
exec bash scripts/ctest_retrying.sh build/release --output-on-failure -j 2 --timeout 600
