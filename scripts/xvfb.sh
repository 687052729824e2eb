#!/usr/bin/env bash
# A private X server for tests that need a display (a CTest fixture).
#   xvfb.sh start <state>        starts Xvfb on a free display (-displayfd)
#   xvfb.sh run <state> cmd...   runs cmd with DISPLAY set to that server
#   xvfb.sh stop <state>         stops it
set -euo pipefail
action=$1 state=$2
shift 2
case "$action" in
  start)
    rm -f "$state.display" "$state.pid"
    mkdir -p "$(dirname "$state")"
    # Output goes to a log, so that the test runner does not wait on the server.
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$state.display" \
      >"$state.log" 2>&1 </dev/null &
    echo $! >"$state.pid"
    for _ in $(seq 100); do
      [ -s "$state.display" ] && exit 0
      sleep 0.1
    done
    echo "Xvfb did not start; see $state.log" >&2
    exit 1
    ;;
  run)
    DISPLAY=":$(tr -d '[:space:]' <"$state.display")" exec "$@"
    ;;
  stop)
    [ -f "$state.pid" ] && kill "$(cat "$state.pid")" 2>/dev/null || true
    rm -f "$state.display" "$state.pid"
    ;;
esac
