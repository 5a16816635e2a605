#!/usr/bin/env bash
# The window backend end to end: the game in a real window on a virtual X
# server, driven by X key events, from the intro through the menu (and
# Alt+Enter there, twice) to Quit. Then a second run closed by the window
# manager's close request.
# Usage: window_smoke.sh path/to/budkeep path/to/wm_close   (exit 77: no Xvfb or xdotool)
set -u

exe=${1:?usage: window_smoke.sh path/to/budkeep path/to/wm_close}
wm_close=${2:?usage: window_smoke.sh path/to/budkeep path/to/wm_close}
. "$(dirname "$0")/x_session.sh"
need_tools Xvfb xdotool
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

start_xvfb "$tmp" || fail "Xvfb did not start"

mkdir "$tmp/data"
printf '# mine\nfullscreen = off\nvolume = 70\n' >"$tmp/budkeep.conf"
(cd "$tmp/data" && SDL_AUDIODRIVER=dummy exec "$exe" --data-dir "$tmp/data" --config "$tmp/budkeep.conf" \
   >"$tmp/out" 2>"$tmp/err" </dev/null) &
game_pid=$!

wid=$(timeout 20 xdotool search --sync --name '^Budkeep' 2>/dev/null | head -1)
[[ -n "$wid" ]] || fail "no window named Budkeep within 20 s"
# No window manager here: give the window the keyboard ourselves.
xdotool windowfocus --sync "$wid" 2>/dev/null || fail "cannot focus the window"

# The intro shows start-up text and then draws; prove the picture is not black.
sleep 3
shots=
command -v import >/dev/null 2>&1 && command -v convert >/dev/null 2>&1 && command -v compare >/dev/null 2>&1 && shots=1
if [[ -n "$shots" ]]; then
  import -window root "$tmp/shot.png" 2>/dev/null || fail "import could not grab the screen"
  brightest=$(convert "$tmp/shot.png" -colorspace gray -format '%[fx:maxima]' info:)
  awk -v b="$brightest" 'BEGIN { exit !(b > 0) }' || fail "the window shows nothing but black"
fi

# Alt+Enter twice at the menu: the picture must stay where it was, fullscreen
# and back in a window. No window manager runs here, so nobody but the game
# resizes the window; on this 1280x1024 screen the doubled picture sits in
# the same place either way.
differs() {  # pixels that differ between two screenshots
  compare -metric AE "$1" "$2" null: 2>&1 | awk '{ print int($1) }'
}
if [[ -n "$shots" ]]; then
  still=
  for _ in $(seq 20); do  # the menu, once the intro takes its key
    xdotool key space 2>/dev/null
    sleep 1
    import -window root "$tmp/a.png" 2>/dev/null && sleep 0.5 && import -window root "$tmp/b.png" 2>/dev/null ||
      fail "import could not grab the screen"
    [[ $(differs "$tmp/a.png" "$tmp/b.png") == 0 ]] && { still=1; break; }
  done
  [[ -n "$still" ]] || fail "the picture never stood still for the fullscreen check"
  xdotool key alt+Return 2>/dev/null
  sleep 1.5
  import -window root "$tmp/full.png" 2>/dev/null || fail "import could not grab the screen"
  grep -qx 'fullscreen = on' "$tmp/budkeep.conf" || fail "Alt+Enter's fullscreen is not kept: $(cat "$tmp/budkeep.conf")"
  xdotool key alt+Return 2>/dev/null
  sleep 1.5
  import -window root "$tmp/back.png" 2>/dev/null || fail "import could not grab the screen"
  n=$(differs "$tmp/b.png" "$tmp/full.png")
  [[ "$n" == 0 ]] || fail "fullscreen, $n pixels differ from the windowed picture"
  n=$(differs "$tmp/b.png" "$tmp/back.png")
  [[ "$n" == 0 ]] || fail "back in a window after Alt+Enter twice, $n pixels differ"
  [[ $(cat "$tmp/budkeep.conf") == $'# mine\nfullscreen = off\nvolume = 70' ]] ||
    fail "the settings file after Alt+Enter twice: $(cat "$tmp/budkeep.conf")"
  echo "ok: the picture stays right through Alt+Enter and back, and the settings file keeps it"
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
ended "quitting from the menu"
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
ended "closing the window"
echo "ok: closing the window ends the program"

# A sound server that takes the connection and never answers: the game
# gives up on it once, plays silently, and starts as soon as without one.
command -v python3 >/dev/null 2>&1 || { echo "skipped: the silent sound server (no python3)"; exit 0; }
timeout 60 python3 -c '
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind(sys.argv[1]); s.listen(8)
held = []
while True: held.append(s.accept()[0])
' "$tmp/mute.sock" &
mute_pid=$!
for _ in $(seq 50); do [[ -S "$tmp/mute.sock" ]] && break; sleep 0.1; done
t0=$SECONDS
(cd "$tmp/data" && unset SDL_AUDIODRIVER && PULSE_SERVER="unix:$tmp/mute.sock" exec "$exe" --data-dir "$tmp/data" \
   --max-time 3 >"$tmp/out" 2>"$tmp/err" </dev/null) &
game_pid=$!
wid=$(timeout 20 xdotool search --sync --name '^Budkeep' 2>/dev/null | head -1)
[[ -n "$wid" ]] || fail "no window with a silent sound server"
ended "a run with a silent sound server" 15
kill "$mute_pid" 2>/dev/null
grep -q "the sound server does not answer; playing silently" "$tmp/err" || fail "no word of the silent sound server"
(( SECONDS - t0 <= 12 )) || fail "a 3 s run took $((SECONDS - t0)) s with a silent sound server"
echo "ok: a sound server that never answers costs the start 2 s and no more"
