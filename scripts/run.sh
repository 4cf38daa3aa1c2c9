#!/usr/bin/env bash
# Builds the viewer and starts it: the desktop window when a display is there, else the browser entry.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh release
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/release/orvala-viewer
else
  exec build/release/orvala-viewer-browser
fi
