#!/usr/bin/env bash
# Ending the window at any moment: SIGTERM, SIGINT, the window manager's
# close request or the window destroyed by another client (as xdotool
# windowclose and some window managers do), in every phase of the intro, at
# the menu, in a battle and in the story. Each must end the program at once
# with status 0, no core, no "terminate called", no X error, the run's
# outputs written (the recording to its end line, the screenshot, the tone
# log), and no file left but those and the game's.
# Usage: window_stop.sh path/to/budkeep path/to/wm_close   (exit 77: no Xvfb or xdotool)
set -u

exe=${1:?usage: window_stop.sh path/to/budkeep path/to/wm_close}
wm_close=${2:?usage: window_stop.sh path/to/budkeep path/to/wm_close}
. "$(dirname "$0")/x_session.sh"
need_tools Xvfb xdotool
exe=$(realpath "$exe")
wm_close=$(realpath "$wm_close")

tmp=$(mktemp -d)
xvfb_pid=
cleanup() {
  pkill -9 -f -- "--data-dir $tmp/" 2>/dev/null
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

start_xvfb "$tmp" || { echo "FAIL: Xvfb did not start"; exit 1; }
ulimit -c unlimited 2>/dev/null

# one <how> <seconds> [<steps>...]: start the game, play the steps ("key K"
# or "wait S"), wait, then end it with term, int, close or destroy. Appends
# "ok" or the fault to $tmp/results.
one() {
  local how=$1 at=$2
  shift 2
  local what="$how at $at s${*:+ after $*}"
  local run
  run=$(mktemp -d "$tmp/run.XXXX")
  mkdir -p "$run/data"
  (cd "$run" && SDL_AUDIODRIVER=dummy exec "$exe" --data-dir "$run/data" --seed 3 \
     --record "$run/rec" --screenshot "$run/shot.png" --tone-log "$run/tones" \
     >"$run/out" 2>"$run/err" </dev/null) &
  local game_pid=$!
  local wid
  wid=$(timeout 20 xdotool search --sync --all --pid "$game_pid" --name '^Budkeep' 2>/dev/null | head -1)
  if [[ -z "$wid" ]]; then
    echo "FAIL ($what): no window" >>"$tmp/results"
    kill -9 "$game_pid" 2>/dev/null
    wait "$game_pid" 2>/dev/null
    return
  fi
  if (($#)); then
    xdotool windowfocus --sync "$wid" 2>/dev/null
  fi
  while (($#)); do
    case $1 in
      key) xdotool key "$2" 2>/dev/null ;;
      wait) sleep "$2" ;;
    esac
    shift 2
  done
  sleep "$at"
  case $how in
    term) kill -TERM "$game_pid" ;;
    int) kill -INT "$game_pid" ;;
    close) "$wm_close" "$wid" ;;
    destroy) xdotool windowclose "$wid" 2>/dev/null ;;
  esac
  for _ in $(seq 50); do alive || break; sleep 0.1; done
  local why= left
  if alive; then
    why="still running 5 s after the request"
    kill -9 "$game_pid" 2>/dev/null
  fi
  wait "$game_pid"
  local status=$?
  [[ -z "$why" && $status -ne 0 ]] && why="exit status $status"
  grep -q 'terminate called' "$run/err" && why="$why; terminate called"
  grep -q -E 'X Error|BadWindow|X connection|XIO' "$run/err" && why="$why; an X error"
  # Stopped from outside: a check line and the end line, at one moment.
  tail -2 "$run/rec" 2>/dev/null | awk '$1 == "at" { t[NR] = $2; e[NR] = $3 }
      END { exit !(NR == 2 && e[1] == "check" && e[2] == "end" && t[1] == t[2]) }' ||
    why="$why; the recording does not end with a check and the end line"
  [[ $(head -c 8 "$run/shot.png" 2>/dev/null | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a &&
     $(tail -c 8 "$run/shot.png" | head -c 4) == IEND ]] || why="$why; no whole screenshot"
  [[ -f "$run/tones" ]] || why="$why; no tone log"
  compgen -G "$run/core*" >/dev/null && why="$why; a core file"
  left=$(ls -A "$run" | grep -v -x -e data -e out -e err -e rec -e shot.png -e tones -e 'core.*')
  [[ -n "$left" ]] && why="$why; left beside the outputs: $left"
  left=$(ls -A "$run/data" | grep -v -x -e BUDKEEPS.SAV -e BUDKEEPS.LST -e journal.keys)
  [[ -n "$left" ]] && why="$why; left in the data folder: $left"
  # Ended from outside, the game is there to resume.
  grep -q '^at .* end$' "$run/data/journal.keys" 2>/dev/null || why="$why; no ended journal"
  if [[ -n "$why" ]]; then
    { echo "FAIL ($what): $why"; sed 's/^/  stderr: /' "$run/err" | head -5; } >>"$tmp/results"
  else
    echo "ok: $what" >>"$tmp/results"
  fi
}

: >"$tmp/results"
hows=(term int close)
i=0
# The intro (start-up lines, the pause, the rumble, the growing discs): these
# need no keys, so they run side by side.
side=()
for at in 0.3 2 4 6 7.8 8.2 8.6 9 9.6; do
  one "${hows[i % 3]}" "$at" &
  side+=($!)
  i=$((i + 1))
done
# Destroyed: at once, as the first sound starts, and at the title's key wait
# (SDL's wait wakes itself with a message to the window).
for at in 0.3 8.6 13; do
  one destroy "$at" &
  side+=($!)
done
wait "${side[@]}"
# The menu's key wait, a battle (level start, sky, play) and the story: one
# at a time, as the keys go to the focused window.
menu=(wait 10 key space wait 1)
one term 0.5 "${menu[@]}"
one close 0.5 "${menu[@]}"
one destroy 0.5 "${menu[@]}"
for at in 0.3 1.5 4; do
  one "${hows[i % 3]}" "$at" "${menu[@]}" key n
  i=$((i + 1))
done
for at in 1 6; do
  one "${hows[i % 3]}" "$at" "${menu[@]}" key i
  i=$((i + 1))
done
# In play, the mouse captured (a pointer grab SDL lets go of).
one destroy 9 "${menu[@]}" key n

cat "$tmp/results"
failures=$(grep -c '^FAIL' "$tmp/results")
((failures == 0)) || { echo "$failures failures"; exit 1; }
echo "ok: every ending was clean"
