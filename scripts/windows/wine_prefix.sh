#!/usr/bin/env bash
# Makes the Wine prefix the Windows tests run in, once per machine (a minute or so the first time;
# nothing afterwards). Prints the prefix. Wine runs without a display; the tests are console programs.
set -euo pipefail
prefix="${ORVALA_WINEPREFIX:-$HOME/.cache/orvala-viewer/wine}"
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$(dirname "$prefix")"
  # No Mono or Gecko installers: nothing here needs .NET or the HTML engine.
  env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    wineboot --init >/dev/null 2>&1
  env WINEPREFIX="$prefix" wineserver --wait || true
fi
[ -f "$prefix/system.reg" ] || { echo "wineboot did not create the Wine prefix $prefix" >&2; exit 1; }
echo "$prefix"
