#!/usr/bin/env bash
# The web build's CPU in headed Chromium (its browser, GPU, renderer and
# audio processes together), screen by screen, beside the goals and beside
# the desktop window's figure for the same screen, measured in the same run
# under one virtual X server and one PulseAudio null sink.
# Usage: bench/page_cpu.sh path/to/site path/to/budkeep [seconds, default 20]
# PAGE_CPU_KEEP=folder keeps the logs and the window's pictures there;
# PAGE_CPU_ONLY=page or window runs one side. About nine minutes; run on
# demand, never by the tests.
set -u

site=${1:?usage: page_cpu.sh path/to/site path/to/budkeep [seconds]}
exe=${2:?usage: page_cpu.sh path/to/site path/to/budkeep [seconds]}
secs=${3:-20}
site=$(realpath "$site")
exe=$(realpath "$exe")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
[[ -f "$site/index.html" ]] || { echo "page_cpu: no web build in $site (make web)"; exit 1; }
for tool in Xvfb xdotool xwininfo import pulseaudio pactl node; do
  command -v "$tool" >/dev/null 2>&1 || { echo "page_cpu: $tool is not installed (make deps, scripts/web-test-deps)"; exit 1; }
done
[[ -d "$here/../tests/web/node_modules/playwright-core" ]] || { echo "page_cpu: no playwright-core in tests/web (scripts/web-test-deps)"; exit 1; }

tmp=$(mktemp -d)
pids=()
# Every process the run started, children first: the node script writes the
# browser's and the game's pids to $tmp/pids as it starts them.
kill_tree() {
  local c
  for c in $(pgrep -P "$1" 2>/dev/null); do kill_tree "$c"; done
  kill -9 "$1" 2>/dev/null
}
cleanup() {
  local p
  if [[ -f "$tmp/pids" ]]; then
    while read -r p; do [[ -n "$p" ]] && kill_tree "$p"; done <"$tmp/pids"
  fi
  # The servers' timeouts pass the signal on.
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  if [[ -n "${PAGE_CPU_KEEP:-}" ]]; then
    mkdir -p "$PAGE_CPU_KEEP" && cp -r "$tmp"/. "$PAGE_CPU_KEEP"/ 2>/dev/null
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

load() { cut -d' ' -f1-3 /proc/loadavg; }
load_start=$(load)
started=$SECONDS

limit=$(( 240 + 24 * secs ))  # every server outlives the run, never by long
timeout "$limit" Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [[ -s "$tmp/display" ]] && break; sleep 0.1; done
[[ -s "$tmp/display" ]] || { echo "page_cpu: Xvfb did not start"; cat "$tmp/xvfb.log"; exit 1; }
export DISPLAY=":$(head -1 "$tmp/display")"
unset WAYLAND_DISPLAY SDL_VIDEODRIVER

# The browser's audio service and the window's SDL both play to this sink.
mkdir -p "$tmp/pulse-home" "$tmp/run"
chmod 700 "$tmp/run"
sock=$tmp/run/native
printf 'autospawn = no\n' >"$tmp/client.conf"
export PULSE_CLIENTCONFIG=$tmp/client.conf PULSE_SERVER=unix:$sock
HOME=$tmp/pulse-home XDG_RUNTIME_DIR=$tmp/run timeout "$limit" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
  --use-pid-file=no --log-target=stderr \
  -L "module-native-protocol-unix socket=$sock auth-anonymous=1" \
  -L "module-null-sink sink_name=rec rate=48000 channels=1 format=s16le" >"$tmp/pulse.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do timeout 5 pactl info >/dev/null 2>&1 && break; sleep 0.1; done
timeout 5 pactl info >/dev/null 2>&1 || { echo "page_cpu: the sound server did not start"; tail "$tmp/pulse.log"; exit 1; }

# shellcheck source=bench/level8_save.sh
. "$here/level8_save.sh"
level8_save "$tmp/BUDKEEPS.SAV"

# The intro's last key wait, in emulated (= wall) seconds from the start.
printf '' >"$tmp/keys"
mkdir "$tmp/h"
intro_wait=$(cd "$tmp/h" && timeout 60 "$exe" --headless --data-dir "$tmp/h" --keys "$tmp/keys" --seed 1 --time 12:00:00 2>&1 >/dev/null |
  sed -n 's/.*waiting for a key at \([0-9.]*\) s.*/\1/p' | head -1)
[[ -n "$intro_wait" ]] || { echo "page_cpu: the headless run did not reach the intro's key wait"; exit 1; }

echo "Budkeep's page against its window: $site, $exe"
echo "machine: $(nproc) cores, load $load_start at the start"
timeout $(( 200 + 22 * secs )) node "$here/page_cpu.js" --site "$site" --exe "$exe" --tmp "$tmp" \
  --save "$tmp/BUDKEEPS.SAV" --intro-wait "$intro_wait" --span "$secs" ${PAGE_CPU_ONLY:+--only "$PAGE_CPU_ONLY"} 2>"$tmp/node.err"
rc=$?
(( rc == 0 )) || { echo "page_cpu: the node script ended with $rc"; tail -5 "$tmp/node.err"; }
echo "load $(load) at the end; $((SECONDS - started)) s"
exit "$rc"
