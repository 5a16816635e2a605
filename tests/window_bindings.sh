#!/usr/bin/env bash
# The laptop key preset in the window: space and the letters aim and fire in
# a battle, and keep their own meaning elsewhere (space leaves the intro, N
# starts a game); the recording holds the PC's keys, so a headless replay
# with no bindings reaches the window's last screen byte for byte.
# Usage: window_bindings.sh path/to/budkeep path/to/wm_close (exit 77: a
# tool is missing).
set -u

exe=${1:?usage: window_bindings.sh path/to/budkeep path/to/wm_close}
wm_close=${2:?usage: window_bindings.sh path/to/budkeep path/to/wm_close}
. "$(dirname "$0")/x_session.sh"
need_tools Xvfb xdotool
exe=$(realpath "$exe")
wm_close=$(realpath "$wm_close")

tmp=$(mktemp -d)
xvfb_pid=
game_pid=
game_err=$tmp/win.err
cleanup() {
  [[ -n "$game_pid" ]] && kill -9 "$game_pid" 2>/dev/null
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
fail() {
  echo "FAIL: $*"
  [[ -s "$game_err" ]] && { echo "--- the game's stderr:"; tail -5 "$game_err"; }
  [[ -s "${rec:-}" ]] && { echo "--- the recording's inputs:"; grep -v ' check ' "$rec" | tail -20; }
  exit 1
}

start_xvfb "$tmp" || fail "Xvfb did not start"
rec=$tmp/win.rec
mkdir "$tmp/win.data" "$tmp/rep.data"
(cd "$tmp/win.data" && SDL_AUDIODRIVER=dummy exec "$exe" --keys-preset laptop --seed 5 --record "$rec" \
   --screenshot "$tmp/win.png" --data-dir "$tmp/win.data" >/dev/null 2>"$game_err" </dev/null) &
game_pid=$!
wid=$(timeout 20 xdotool search --sync --all --pid "$game_pid" --name '^Budkeep' 2>/dev/null | head -1)
[[ -n "$wid" ]] || fail "no window within 20 s"
xdotool windowfocus --sync "$wid" 2>/dev/null || fail "cannot focus the window"

wait_for 30 "end of the intro" still 4 2
press space
wait_for 10 "menu" still "$since" 2
press n
wait_for 30 "battle (the mouse captured)" captured
sleep 1.5
xdotool keydown w 2>/dev/null; sleep 1.2; xdotool keyup w 2>/dev/null
sleep 0.3
xdotool keydown e 2>/dev/null; sleep 0.8; xdotool keyup e 2>/dev/null
sleep 0.3
xdotool key space 2>/dev/null
sleep 2
"$wm_close" "$wid" || fail "could not send the close request"
ended "closing the window"

inputs=$(grep -E '^at [0-9.]+ (key|down) ' "$rec" | awk '{ print $3, $4 }' | sed 's/^key /down /')
# space and n before the battle as themselves, then the keypad.
want=$'down space\ndown n'
[[ $(head -2 <<<"$inputs") == "$want" ]] || fail "before the battle, not 'space' and 'n': $(head -2 <<<"$inputs" | tr '\n' ' ')"
for w in 'down kp8' 'down kp9' 'down kp5'; do
  grep -q -E "^$w\$" <<<"$inputs" || fail "no '$w' in the battle"
done
if grep -q -E ' (w|e)$' <<<"$inputs"; then fail "a bound letter reached the program as itself"; fi
echo "ok: bound keys aim and fire in the battle, and are themselves before it"

timeout 120 "$exe" --headless --keys "$rec" --data-dir "$tmp/rep.data" --screenshot "$tmp/rep.png" \
  >/dev/null 2>"$tmp/rep.err" </dev/null || { game_err=$tmp/rep.err; fail "the headless replay failed"; }
cmp -s "$tmp/win.png" "$tmp/rep.png" || fail "the headless replay's last screen is not the window's"
echo "ok: replayed headless with no bindings, the window's screen byte for byte"
