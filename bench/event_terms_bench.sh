#!/usr/bin/env bash
# Builds and runs the event and station terms benchmark (release build) beside statsmodels' MixedLM, the
# peer users would otherwise use; statsmodels (python3-statsmodels) is installed here, for this benchmark only.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! /usr/bin/python3 -c "import statsmodels" 2>/dev/null; then
  apt-get install -y -q --no-install-recommends python3-statsmodels
fi
cmake --preset release >/dev/null
cmake --build build/release -j2 --target event_terms_bench
exec build/release/event_terms_bench "$@"
