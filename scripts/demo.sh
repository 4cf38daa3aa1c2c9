#!/usr/bin/env bash
# Shows the viewer on a generated records database served from this machine, no internet needed:
#   scripts/demo.sh [fixture_db options, e.g. --awkward or --seed 7]
# Builds the release preset when the executables are missing, writes the database into a temporary
# folder, serves it with python3 -m http.server on a free loopback port, and starts the desktop window
# (when a display is there) or the browser entry against it. The server and the folder go at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/release
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$build/orvala-viewer" ]; then
  viewer="$build/orvala-viewer"
else
  viewer="$build/orvala-viewer-browser"
fi
if [ ! -x "$build/fixture_db" ] || [ ! -x "$viewer" ]; then
  bash scripts/build.sh release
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
cleanup() {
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
for _ in $(seq 1 100); do
  if python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 0.2)" 2>/dev/null; then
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
ORVALA_BASE_URL="http://127.0.0.1:$port/" "$viewer"
