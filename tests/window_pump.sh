#!/usr/bin/env bash
# The window's talks with the X connection under SDL (the event-pump gate,
# the watch on the window's destruction) against a real X server.
# Usage: window_pump.sh path/to/pump_gate [path/to/window_watch ...]   (exit 77: no Xvfb)
set -u
: "${1:?usage: window_pump.sh path/to/pump_gate [path/to/window_watch ...]}"
. "$(dirname "$0")/x_session.sh"
need_tools Xvfb
tmp=$(mktemp -d)
xvfb_pid=
trap '[[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$tmp"' EXIT
start_xvfb "$tmp" || { echo "FAIL: Xvfb did not start"; exit 1; }
status=0
for check; do
  timeout 30 "$check" || status=1
done
exit $status
