#!/usr/bin/env bash
# The window's event-pump gate against a real X server.
# Usage: window_pump.sh path/to/pump_gate   (exit 77: no Xvfb)
set -u
check=${1:?usage: window_pump.sh path/to/pump_gate}
. "$(dirname "$0")/x_session.sh"
need_tools Xvfb
tmp=$(mktemp -d)
xvfb_pid=
trap '[[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$tmp"' EXIT
start_xvfb "$tmp" || { echo "FAIL: Xvfb did not start"; exit 1; }
timeout 30 "$check"
