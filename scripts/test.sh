#!/usr/bin/env bash
# Builds everything and runs every test (unit, integration, browser); the last line is ctest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh release
cd build/release
exec ctest --output-on-failure -j 2 --timeout 600
