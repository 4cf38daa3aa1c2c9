#!/usr/bin/env bash
# Starts (`start`) or ends (`stop`) the Wine session the Windows test programs share: the prefix's wineserver
# and the Windows system processes it boots (services, explorer, device drivers). Booted by the first test
# program, those processes would inherit its standard error and keep it open until no Wine program had run
# for a few seconds, and ctest, waiting for the end of that output, counted a program of one second as
# running for minutes. Booted here, they hold /dev/null. The server stays up for five minutes after the last
# program ends, so a test run stopped before `stop` does not leave it for ever.
# Run with the test programs' environment (WINEPREFIX, WINEDEBUG, ...); `wine` is the first argument after
# the action.
set -euo pipefail
action=${1:?usage: wine_session.sh start|stop [wine command]}
wine=${2:-wine}
: "${WINEPREFIX:?WINEPREFIX names the Wine prefix of the tests}"
case "$action" in
  start)
    # Fails when the prefix's server already runs (a session of its own, or a test run beside this one);
    # the programs then share that one.
    wineserver -p300 </dev/null >/dev/null 2>&1 || true
    "$wine" cmd.exe /c exit </dev/null >/dev/null 2>&1
    ;;
  stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    ;;
  *)
    echo "wine_session.sh: unknown action '$action' (start or stop)" >&2
    exit 2
    ;;
esac
