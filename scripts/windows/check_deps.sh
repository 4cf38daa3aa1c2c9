#!/usr/bin/env bash
# Checks the prefix of Windows libraries: builds tests/windows (programs that call every library, found
# the way the viewer finds them) with the mingw-w64 toolchain and runs it under Wine.
#
# Usage: check_deps.sh [prefix]   (default: the prefix scripts/windows/build_deps.sh builds or has built)
# Build folder: $ORVALA_WINDOWS_CHECK_BUILD/<key> (default build/windows-deps-check/<key> in the checkout).
# Wine's prefix: $WINEPREFIX (default ~/.cache/orvala-viewer/wine); the first run creates it, which takes
# about a minute.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
checkout=$(cd "$here/../.." && pwd)

deps=${1:-$(bash "$here/build_deps.sh" | tail -1)}
[ -f "$deps/.complete" ] || { echo "check_deps.sh: $deps is not a complete prefix" >&2; exit 1; }
# One build folder per prefix: CMake caches where it found each library, so a folder configured against
# another prefix would go on using that prefix's libraries.
build=${ORVALA_WINDOWS_CHECK_BUILD:-$checkout/build/windows-deps-check}/$(basename "$deps")

export WINEPREFIX=${WINEPREFIX:-$HOME/.cache/orvala-viewer/wine}
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installer prompts: console programs need neither.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "check_deps.sh: creating the Wine prefix $WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  started=$(date +%s)
  wineboot --init >/dev/null 2>&1
  wineserver --wait
  echo "check_deps.sh: Wine prefix ready in $(($(date +%s) - started)) s"
fi

cmake -S "$checkout/tests/windows" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$checkout/cmake/toolchains/x86_64-w64-mingw32.cmake" -DORVALA_WINDOWS_DEPS="$deps"
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure
