#!/usr/bin/env bash
# Builds and runs the command line's parameter-table benchmark (release build) beside numpy computing the
# same columns. numpy is the peer users would otherwise use; it is installed here, for this benchmark only.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! /usr/bin/python3 -c "import numpy" 2>/dev/null; then
  apt-get install -y -q --no-install-recommends python3-numpy
fi
cmake --preset release >/dev/null
cmake --build build/release -j2 --target cli_parameters_bench orvala-viewer-cli fixture_db
exec build/release/cli_parameters_bench "$@"
