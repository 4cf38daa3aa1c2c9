#!/usr/bin/env bash
# Configures and builds one preset (release by default), all of it or the targets named:
#   scripts/build.sh [preset [target...]]
# The windows preset cross-builds with mingw-w64 against the Windows libraries of
# scripts/windows/build_deps.sh (ORVALA_WINDOWS_DEPS) and SQLite's of scripts/windows/build_sqlite.sh
# (ORVALA_WINDOWS_SQLITE), each built once and reused, and makes the Wine prefix
# its tests run in.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-release}"
shift || true
# Compiler cache: a rebuild of an unchanged file, in any checkout of the project, costs nothing. The files
# are compiled with a precompiled header (-include), which ccache takes when told not to mind the header's
# time stamps and the time macros. Its inode cache keeps the hash of each file it has read, so the
# precompiled header (120-200 MB) is hashed once per build instead of once for every file compiled with
# it, which took seconds per file, cache hits included. Paths inside the checkout are hashed relative to
# it, so a fresh clone gets the hits of an earlier one.
if command -v ccache >/dev/null 2>&1; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
  export CCACHE_INODECACHE=1
fi
if [ "$preset" = windows ]; then
  if [ -z "${ORVALA_WINDOWS_DEPS:-}" ]; then
    ORVALA_WINDOWS_DEPS="$(bash scripts/windows/build_deps.sh | tail -1)"
  fi
  export ORVALA_WINDOWS_DEPS
  [ -f "$ORVALA_WINDOWS_DEPS/.complete" ] || { echo "No complete Windows libraries in '$ORVALA_WINDOWS_DEPS'" >&2; exit 1; }
  if [ -z "${ORVALA_WINDOWS_SQLITE:-}" ]; then
    ORVALA_WINDOWS_SQLITE="$(bash scripts/windows/build_sqlite.sh | tail -1)"
  fi
  export ORVALA_WINDOWS_SQLITE
  [ -f "$ORVALA_WINDOWS_SQLITE/.complete" ] || { echo "No complete Windows SQLite in '$ORVALA_WINDOWS_SQLITE'" >&2; exit 1; }
  ORVALA_WINEPREFIX="$(bash scripts/windows/wine_prefix.sh)"
  export ORVALA_WINEPREFIX
  cmake --preset windows -DORVALA_WINDOWS_DEPS="$ORVALA_WINDOWS_DEPS" -DORVALA_WINDOWS_SQLITE="$ORVALA_WINDOWS_SQLITE" -DORVALA_WINEPREFIX="$ORVALA_WINEPREFIX" >/dev/null
else
  cmake --preset "$preset" >/dev/null
fi
targets=()
for target in "$@"; do targets+=(--target "$target"); done
# One job more than cores: a job that waits on the disk or on a link leaves a core to the next one.
cmake --build --preset "$preset" -j "$(($(nproc) + 1))" "${targets[@]}"
