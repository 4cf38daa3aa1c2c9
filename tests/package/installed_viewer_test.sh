#!/usr/bin/env bash
# Starts the viewer from its packages as an ordinary user would, against a generated records database
# served on loopback:
#   1. the Debian package unpacked into a read-only root: the viewer comes up online, loads a picked
#      event, and keeps its cache in the user's cache folder;
#   2. the portable archive unpacked into a folder the user owns: the cache stays beside the executable.
#   installed_viewer_test.sh <packages folder> <fixture_db executable>
set -euo pipefail
packages="$1"
fixture_db="$2"

deb="$(find "$packages" -maxdepth 1 -name '*.deb' | head -n 1)"
archive="$(find "$packages" -maxdepth 1 -name '*-portable-*.tar.gz' | head -n 1)"
[ -n "$deb" ] || { echo "no .deb in $packages" >&2; exit 1; }
[ -n "$archive" ] || { echo "no portable .tar.gz in $packages" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/orvala-installed.XXXXXX")"
chmod 755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Run as an unprivileged user when this test runs as root (root writes anywhere); otherwise as the
# current user, for whom the read-only root is read-only all the same.
# A command prefix rather than a function: a function started in the background runs in a subshell of its
# own, whose pid is not the viewer's, and ending that subshell would leave the viewer running.
if [ "$(id -u)" = 0 ]; then
  user_uid=65534
  user_gid=65534
  as_user=(setpriv --reuid="$user_uid" --regid="$user_gid" --clear-groups)
else
  user_uid="$(id -u)"
  user_gid="$(id -g)"
  as_user=()
fi

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
wait_for_port() {
  local port="$1" pid="$2"
  for _ in $(seq 1 600); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then return 0; fi
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
fail() { echo "FAILED: $*" >&2; exit 1; }

"$fixture_db" --output "$work/database" --small --events 2 >/dev/null
event="$(ls "$work/database/3_Records" | sort | tail -n 1)"
[ -n "$event" ] || fail "the generated database has no events"
database_port="$(free_port)"
python3 -m http.server --bind 127.0.0.1 --directory "$work/database" "$database_port" >/dev/null 2>&1 &
pids+=($!)
wait_for_port "$database_port" "${pids[-1]}" || fail "the database server did not start"

# Starts `viewer` as the user with `home` as HOME, checks the online start and one picked event, stops it.
check_viewer() {
  local viewer="$1" home="$2" port
  port="$(free_port)"
  "${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$home" LANG=C.UTF-8 ORVALA_BASE_URL="http://127.0.0.1:$database_port/" \
    ORVALA_PORT="$port" ORVALA_DISABLE_BROWSER=1 "$viewer" >"$home/viewer.log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  wait_for_port "$port" "$pid" || { cat "$home/viewer.log" >&2; fail "$viewer did not serve its page"; }

  local page
  page="$(curl -sS --max-time 30 "http://127.0.0.1:$port/")"
  grep -q "Online catalogue connected" <<<"$page" || fail "$viewer did not start online"

  local reply
  reply="$(curl -sS --max-time 120 -H 'Content-Type: application/json' \
    --data "{\"inputs\": [\"$event\"], \"states\": [], \"triggered\": \"event-dropdown.value\"}" \
    "http://127.0.0.1:$port/_web/binding/select_event")"
  grep -q "event loaded automatically from Velmora: $event" <<<"$reply" ||
    fail "$viewer did not load $event: ${reply:0:400}"

  kill "$pid"
  wait "$pid" 2>/dev/null || true

  # The command line beside it reads the same cache.
  local cli listing
  cli="$(dirname "$viewer")/orvala-viewer-cli"
  listing="$("${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$home" LANG=C.UTF-8 "$cli" events --offline --json)" ||
    fail "$cli events --offline failed"
  grep -q "\"$event\"" <<<"$listing" || fail "$cli does not list the cached $event: ${listing:0:400}"
}

echo "== Debian package, installed read-only"
root="$work/deb-root"
dpkg-deb -x "$deb" "$root"
chmod -R a-w "$root"
home="$work/home-deb"
mkdir -p "$home"
chown "$user_uid:$user_gid" "$home"
check_viewer "$root/usr/bin/orvala-viewer-browser" "$home"
[ -d "$home/.cache/orvala-sendrin-viewer/events/$event" ] || fail "the event is not in the user's cache folder"
[ ! -e "$root/usr/lib/orvala-sendrin-viewer/.cache" ] || fail "a cache appeared in the installed folder"
echo "cache in $home/.cache/orvala-sendrin-viewer"

echo "== portable archive, in a folder the user owns"
portable="$work/portable"
mkdir -p "$portable"
tar -xzf "$archive" -C "$portable"
chown -R "$user_uid:$user_gid" "$portable"
viewer="$(find "$portable" -name orvala-viewer-browser -type f | head -n 1)"
[ -n "$viewer" ] || fail "no browser entry in the portable archive"
[ "$(dirname "$viewer")" != "$portable" ] || fail "the portable archive has no top folder"
home="$work/home-portable"
mkdir -p "$home"
chown "$user_uid:$user_gid" "$home"
check_viewer "$viewer" "$home"
[ -d "$(dirname "$viewer")/.cache/events/$event" ] || fail "the event is not cached beside the executable"
[ ! -e "$home/.cache/orvala-sendrin-viewer" ] || fail "the portable viewer used the user's cache folder"
echo "cache in $(dirname "$viewer")/.cache"
echo "installed viewers passed"
