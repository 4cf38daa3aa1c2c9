#!/usr/bin/env bash
# Builds and runs the parameter index benchmark (release build) beside numpy doing the same reading and
# peak-finding. numpy is the peer users would otherwise use; it is installed here, for this benchmark only.
# ORVALA_BENCH_EVENTS sets the number of generated events (120 by default, 15 stations each).
set -euo pipefail
cd "$(dirname "$0")/.."
if ! /usr/bin/python3 -c "import numpy" 2>/dev/null; then
  apt-get install -y -q --no-install-recommends python3-numpy
fi
cmake --preset release >/dev/null
cmake --build build/release -j2 --target parameter_index_bench orvala-viewer-browser fixture_db runtime_files
exec build/release/parameter_index_bench "$@"
