#!/usr/bin/env bash
# Shows the viewer on a generated records database served from this machine, no internet needed:
#   scripts/demo.sh [fixture_db options, e.g. --awkward or --seed 7]
# Builds the programs it starts (the generator and the viewer) when they are missing, writes the
# database into a temporary folder, serves it with python3 -m http.server on a free loopback port, and starts the desktop window
# (when a display is there) or the browser entry against it. The server and the folder go at the end.
# DEMO_BUILD_DIR picks another build folder holding fixture_db and the viewer (default build/release).
set -euo pipefail
cd "$(dirname "$0")/.."

build="${DEMO_BUILD_DIR:-build/release}"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$build/orvala-viewer" ]; then
  viewer="$build/orvala-viewer"
else
  viewer="$build/orvala-viewer-browser"
fi
if [ -z "${DEMO_BUILD_DIR:-}" ] && { [ ! -x "$build/fixture_db" ] || [ ! -x "$viewer" ]; }; then
  bash scripts/build.sh release fixture_db viewer_programs
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$build/orvala-viewer" ]; then viewer="$build/orvala-viewer"; fi
fi
for program in "$build/fixture_db" "$viewer"; do
  if [ ! -x "$program" ]; then
    echo "demo: $program was not built" >&2
    exit 1
  fi
done

database="$(mktemp -d "${TMPDIR:-/tmp}/orvala-demo-db.XXXXXX")"
server_pid=""
viewer_pid=""
cleanup() {
  if [ -n "$viewer_pid" ]; then
    kill "$viewer_pid" 2>/dev/null || true
    wait "$viewer_pid" 2>/dev/null || true
  fi
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$database"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

"$build/fixture_db" --output "$database" "$@"

port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
python3 -m http.server --bind 127.0.0.1 --directory "$database" "$port" >/dev/null 2>&1 &
server_pid=$!
ready=""
for _ in $(seq 1 300); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    ready=1
    break
  fi
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$ready" ]; then
  echo "demo: the database server did not start on port $port" >&2
  exit 1
fi

echo "demo: records database at http://127.0.0.1:$port/ (from $database)"
# In the background, so that a signal to this script reaches the clean-up at once.
ORVALA_BASE_URL="http://127.0.0.1:$port/" "$viewer" &
viewer_pid=$!
status=0
wait "$viewer_pid" || status=$?
viewer_pid=""
exit "$status"
