#!/usr/bin/env bash
# Builds everything and runs every test: the unit and integration tests under the address and
# undefined-behaviour sanitizers first, then the Windows cross build with its tests under Wine, then the
# whole suite (unit, integration, browser, desktop, package) on the release build. Each stage's time is
# printed as it ends; the last line is ctest's summary of the whole release suite.
#
# On two cores, work that computes runs beside test stages that mostly wait (sleeps, sockets, child
# processes), at a lower priority so that the tests keep the processor they need: the Windows libraries are
# built while the sanitizer tests run, and the release build runs while the Windows tests run under Wine.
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
  local name="$1"
  shift
  mkdir -p build
  setsid bash -c 'begun=$SECONDS; nice -n 10 "${@:2}" && echo "== stage '"'"'$1'"'"' took $((SECONDS - begun)) s"' \
    _ "$name" "$@" >"build/stage-$name.log" 2>&1 &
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

stage asan-build bash scripts/build.sh asan unit_and_integration_tests
beside windows-libraries bash -c 'bash scripts/windows/build_deps.sh >/dev/null && bash scripts/windows/wine_prefix.sh >/dev/null'
stage asan-tests bash scripts/ctest_retrying.sh build/asan -L "unit|integration" -j 2 --timeout 600 --output-on-failure
finish_beside windows-libraries

stage windows-build bash scripts/build.sh windows
beside release-build bash scripts/build.sh release
stage windows-tests bash scripts/ctest_retrying.sh build/windows -j 2 --timeout 1200 --output-on-failure
finish_beside release-build

echo "== all stages before the release suite took $((SECONDS - started)) s" >&2
trap - EXIT
exec bash scripts/ctest_retrying.sh build/release --output-on-failure -j 2 --timeout 600
