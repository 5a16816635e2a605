#!/usr/bin/env bash
# A key script (written by hand, not recorded) played in the real window is
# the run it is headless: its keys are typed at the key wait's own moment,
# whatever the wall clock did, so two window runs and a headless run give
# the same tones and the same final screen.
# Usage: window_script.sh path/to/budkeep path/to/wm_close   (exit 77: no Xvfb or xdotool)
set -u

exe=${1:?usage: window_script.sh path/to/budkeep path/to/wm_close}
wm_close=${2:?usage: window_script.sh path/to/budkeep path/to/wm_close}
. "$(dirname "$0")/x_session.sh"
need_tools Xvfb xdotool
exe=$(realpath "$exe")
wm_close=$(realpath "$wm_close")

tmp=$(mktemp -d)
xvfb_pid=
game_pid=
keep=
cleanup() {
  [[ -n "$game_pid" ]] && kill -9 "$game_pid" 2>/dev/null
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  if [[ -n "$keep" ]]; then echo "files kept in $tmp"; else rm -rf "$tmp"; fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM
fail() {
  echo "FAIL: $*"
  keep=1
  exit 1
}

start_xvfb "$tmp" || fail "Xvfb did not start"

# The intro's and the menu's key waits, a new game, and a battle's keys at
# their moments; the battle runs on to --max-time.
cat >"$tmp/keys.txt" <<'KEYS'
key space
key n
after 1.5 key kp9
after 0.5 key kp5
after 0.7 key kp1
after 0.3 key b
KEYS
max=16

# run NAME [options]: into NAME.png and NAME.tones, data in NAME.data.
run() {
  local name=$1
  shift
  mkdir "$tmp/$name.data"
  (cd "$tmp/$name.data" && SDL_AUDIODRIVER=dummy exec timeout 120 "$exe" --keys "$tmp/keys.txt" --seed 3 \
     --time 12:00:00 --max-time "$max" --screenshot "$tmp/$name.png" --tone-log "$tmp/$name.tones" \
     --data-dir . "$@" >"$tmp/$name.out" 2>"$tmp/$name.err" </dev/null)
}

run head --headless || fail "headless: exit status $? ($(tail -2 "$tmp/head.err"))"
[[ $(wc -l <"$tmp/head.tones") -gt 20 ]] || fail "headless: hardly a tone"
for w in win1 win2; do
  run "$w" || fail "$w: exit status $? ($(tail -2 "$tmp/$w.err"))"
  cmp -s "$tmp/head.tones" "$tmp/$w.tones" ||
    fail "$w: the tones differ from headless: $(diff "$tmp/head.tones" "$tmp/$w.tones" | head -4 | tr '\n' ' ')"
  cmp -s "$tmp/head.png" "$tmp/$w.png" || fail "$w: the final screen differs from headless"
done
echo "ok: a key script gives the headless run's tones and screen in the window, twice"
