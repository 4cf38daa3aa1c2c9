#!/usr/bin/env bash
# Builds everything and runs every test: the unit and integration tests under the address and
# undefined-behaviour sanitizers first, then the whole suite (unit, integration, browser) on the release
# build. The last line is ctest's summary of the whole suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

bash scripts/build.sh asan
(cd build/asan && ctest -L 'unit|integration' -j 2 --timeout 600 --repeat until-pass:2 --output-on-failure)

bash scripts/build.sh release
cd build/release
exec ctest --output-on-failure -j 2 --timeout 600 --repeat until-pass:2
