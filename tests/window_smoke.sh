#!/usr/bin/env bash
# The window backend end to end: the game in a real window on a virtual X
# server, driven by X key events, from the intro through the menu to Quit.
# Then a second run closed by the window manager's close request.
# Usage: window_smoke.sh path/to/budkeep path/to/wm_close   (exit 77: no Xvfb or xdotool)
set -u

exe=${1:?usage: window_smoke.sh path/to/budkeep path/to/wm_close}
wm_close=${2:?usage: window_smoke.sh path/to/budkeep path/to/wm_close}
for tool in Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed"
    exit 77
  fi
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

fail() {
  echo "FAIL: $*"
  for f in out err; do
    [[ -s "$tmp/$f" ]] && { echo "--- game std$f:"; cat "$tmp/$f"; echo; }
  done
  exit 1
}

# Until we reap it, an ended game is a zombie that kill -0 still finds.
alive() {
  local state
  state=$(awk '{ print $3 }' "/proc/$game_pid/stat" 2>/dev/null) || return 1
  [[ -n "$state" && "$state" != Z ]]
}

# Xvfb picks a free display itself and names it once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [[ -s "$tmp/display" ]] && break
  sleep 0.1
done
[[ -s "$tmp/display" ]] || { cat "$tmp/xvfb.log"; fail "Xvfb did not start"; }
export DISPLAY=":$(head -1 "$tmp/display")"
# A desktop session around us must not take the window elsewhere.
unset WAYLAND_DISPLAY SDL_VIDEODRIVER

mkdir "$tmp/data"
(cd "$tmp/data" && SDL_AUDIODRIVER=dummy exec "$exe" --data-dir "$tmp/data" \
   >"$tmp/out" 2>"$tmp/err" </dev/null) &
game_pid=$!

wid=$(timeout 20 xdotool search --sync --name '^Budkeep' 2>/dev/null | head -1)
[[ -n "$wid" ]] || fail "no window named Budkeep within 20 s"
# No window manager here: give the window the keyboard ourselves.
xdotool windowfocus --sync "$wid" 2>/dev/null || fail "cannot focus the window"

# The intro shows start-up text and then draws; prove the picture is not black.
sleep 3
if command -v import >/dev/null 2>&1 && command -v convert >/dev/null 2>&1; then
  import -window root "$tmp/shot.png" 2>/dev/null || fail "import could not grab the screen"
  brightest=$(convert "$tmp/shot.png" -colorspace gray -format '%[fx:maxima]' info:)
  awk -v b="$brightest" 'BEGIN { exit !(b > 0) }' || fail "the window shows nothing but black"
fi

# Keys during the intro are thrown away, so keep offering the intro's key and
# then Q until the game quits; at the menu an unlisted key only redraws it.
deadline=$((SECONDS + 60))
while alive && (( SECONDS < deadline )); do
  xdotool key space 2>/dev/null
  sleep 1
  alive || break
  xdotool key q 2>/dev/null
  sleep 1
done
for _ in $(seq 50); do alive || break; sleep 0.1; done
alive && fail "the game was still running after 60 s of keys"

wait "$game_pid"
status=$?
game_pid=
(( status == 0 )) || fail "exit status $status, expected 0"
out=$(cat "$tmp/out")
[[ "$out" == *"Have a stoney day..." ]] || fail "stdout does not end with the farewell"
echo "ok: intro, menu and Quit in a real window"

# Closing the window ends the program at once and cleanly, in the intro too.
(cd "$tmp/data" && SDL_AUDIODRIVER=dummy exec "$exe" --data-dir "$tmp/data" \
   >"$tmp/out" 2>"$tmp/err" </dev/null) &
game_pid=$!
wid=$(timeout 20 xdotool search --sync --name '^Budkeep' 2>/dev/null | head -1)
[[ -n "$wid" ]] || fail "no window on the second run"
sleep 2
"$wm_close" "$wid" || fail "could not send the close request"
for _ in $(seq 50); do alive || break; sleep 0.1; done
alive && fail "the game was still running 5 s after the close request"
wait "$game_pid"
status=$?
game_pid=
(( status == 0 )) || fail "exit status $status after closing the window, expected 0"
echo "ok: closing the window ends the program"
