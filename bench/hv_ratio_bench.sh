#!/usr/bin/env bash
# Builds and runs the H/V ratio benchmark (release build) beside numpy computing the same curve. numpy is
# the peer users would otherwise use; it is installed here, for this benchmark only.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! /usr/bin/python3 -c "import numpy" 2>/dev/null; then
  apt-get install -y -q --no-install-recommends python3-numpy
fi
cmake --preset release >/dev/null
cmake --build build/release -j2 --target hv_ratio_bench
exec build/release/hv_ratio_bench "$@"
