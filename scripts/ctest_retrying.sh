#!/usr/bin/env bash
# Runs ctest in a build folder, giving each failing test one more run: scripts/ctest_retrying.sh DIR [ctest args]
# A test that passes only on its second run is a fault to mend (it depends on timing or on order), not a pass
# to forget: their names are printed right before ctest's summary line, and that summary stays ctest's own.
#
# ctest starts the tests it knows to be long first (from the times it keeps of earlier runs), so that no
# long test starts last and keeps the run going on one core. A build folder that has not run its tests yet
# gets the times listed in tests/long_tests.txt.
set -uo pipefail
long_tests="$(cd "$(dirname "$0")/.." && pwd)/tests/long_tests.txt"
dir=$1
shift
cd "$dir" || exit 1
costs=Testing/Temporary/CTestCostData.txt
if [ ! -f "$costs" ] && [ -f "$long_tests" ]; then
  mkdir -p Testing/Temporary
  { grep -v '^#' "$long_tests" | awk 'NF == 2 { print $1, 1, $2 }'; echo ---; } >"$costs"
fi
ctest --repeat until-pass:2 "$@" 2>&1 | awk '
  function name_of(line) { sub(/^.*Test +#[0-9]+: /, "", line); sub(/ .*$/, "", line); return line }
  /Test +#[0-9]+: .*\*\*\*/ { failed[name_of($0)] = 1 }
  /Test +#[0-9]+: .* Passed / { n = name_of($0); if (n in failed && !(n in again)) { again[n] = 1; order[++count] = n } }
  /^[0-9]+% tests passed/ {
    if (count > 0) {
      list = order[1]
      for (i = 2; i <= count; i++) list = list ", " order[i]
      print "Passed only when run again (" count "; mend them): " list
      print ""
    }
  }
  { print; fflush() }'
exit "${PIPESTATUS[0]}"
