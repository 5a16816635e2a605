#!/usr/bin/env bash
# CPU use of the window backend under a virtual X server: during the intro,
# at the menu, where the game only waits for a key in silence, and in a battle.
# Usage: window_cpu.sh path/to/budkeep [seconds at the menu, default 10]
# Figures under Xvfb include software GL (llvmpipe) for every present.
set -u

exe=${1:?usage: window_cpu.sh path/to/budkeep [seconds]}
span=${2:-10}
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null 2>&1 || { echo "window_cpu: $tool is not installed"; exit 1; }
done
exe=$(realpath "$exe")

tmp=$(mktemp -d)
xvfb_pid=
game_pid=
cleanup() {
  [[ -n "$game_pid" ]] && kill -9 "$game_pid" 2>/dev/null
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s "$tmp/display" ]] && break; sleep 0.1; done
[[ -s "$tmp/display" ]] || { echo "window_cpu: Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -1 "$tmp/display")"
# A desktop session around us must not take the window elsewhere.
unset WAYLAND_DISPLAY SDL_VIDEODRIVER

mkdir "$tmp/data"
(cd "$tmp/data" && SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} exec "$exe" --data-dir "$tmp/data" \
   >/dev/null 2>"$tmp/err" </dev/null) &
game_pid=$!
start=$SECONDS

wid=$(timeout 20 xdotool search --sync --name '^Budkeep' 2>/dev/null | head -1)
[[ -n "$wid" ]] || { echo "window_cpu: no window"; cat "$tmp/err"; exit 1; }
xdotool windowfocus --sync "$wid"

hz=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$game_pid/stat"; }
# measure <label> <seconds>
measure() {
  local a b
  a=$(cpu_ticks)
  sleep "$2"
  b=$(cpu_ticks)
  awk -v l="$1" -v t=$((b - a)) -v hz="$hz" -v s="$2" \
    'BEGIN { printf "%s CPU: %.1f %% of a core\n", l, 100 * t / hz / s }'
}

# The intro lasts about 10 s of emulated (= wall) time.
measure "intro" 8

# Past the intro's end, its key wait: one key to the menu, and a second in
# case the first came too early (at the menu it only redraws it).
while (( SECONDS - start < 14 )); do sleep 0.5; done
xdotool key space
sleep 2
xdotool key space
sleep 2
measure "menu" "$span"

# A battle: the level start takes about 5 s, then warheads fall unopposed.
xdotool key n
sleep 6
measure "battle" "$span"
xdotool key q
sleep 1

xdotool key q
for _ in $(seq 50); do kill -0 "$game_pid" 2>/dev/null || break; sleep 0.1; done
