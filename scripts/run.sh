#!/usr/bin/env bash
# Builds the viewer and starts it: the desktop window when a display is there, else the browser entry.
# Only what it starts is built (the entries, the page's files, the browser-side libraries), not the test
# programs and benchmarks of the release preset.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh release viewer_programs
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x build/release/orvala-viewer ]; then
  exec build/release/orvala-viewer
else
  exec build/release/orvala-viewer-browser
fi
