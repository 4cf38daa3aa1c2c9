#!/usr/bin/env bash
# Builds everything and runs every test: the unit and integration tests under the address and
# undefined-behaviour sanitizers first, then the Windows cross build with its tests under Wine, then the
# whole suite (unit, integration, browser) on the release build. Each stage's time is printed as it
# ends; the last line is ctest's summary of the whole release suite.
set -euo pipefail
cd "$(dirname "$0")/.."

# Runs one stage and prints how long it took.
stage() {
  local name="$1" started=$SECONDS
  shift
  "$@"
  echo "== stage '$name' took $((SECONDS - started)) s" >&2
}

stage setup bash scripts/setup.sh

stage asan-build bash scripts/build.sh asan
stage asan-tests bash -c 'cd build/asan && ctest -L "unit|integration" -j 2 --timeout 600 --repeat until-pass:2 --output-on-failure'

# Windows: its packages, the Windows libraries (built once per machine and reused), the cross build, and
# its tests under Wine (each test program runs whole there, so it has a longer time limit).
stage windows-setup bash scripts/windows/setup.sh
stage windows-build bash scripts/build.sh windows
stage windows-tests bash -c 'cd build/windows && ctest -j 2 --timeout 1200 --repeat until-pass:2 --output-on-failure'

stage release-build bash scripts/build.sh release
cd build/release
exec ctest --output-on-failure -j 2 --timeout 600 --repeat until-pass:2
