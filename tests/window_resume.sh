#!/usr/bin/env bash
# A game closed in the middle of a battle, resumed in the window: the replay
# reaches the journal's last moment with the headless resume's screen, and
# the old journal kept as it was; there the player takes over, the title
# says so, and the battle stands paused (the game's own pause, typed into
# the journal) until the player's next key.
# Usage: window_resume.sh path/to/budkeep path/to/wm_close   (exit 77: no Xvfb or xdotool)
# A failure keeps its files and names the folder.
set -u

exe=${1:?usage: window_resume.sh path/to/budkeep path/to/wm_close}
wm_close=${2:?usage: window_resume.sh path/to/budkeep path/to/wm_close}
. "$(dirname "$0")/x_session.sh"
need_tools Xvfb xdotool
exe=$(realpath "$exe")
wm_close=$(realpath "$wm_close")

tmp=$(mktemp -d)
xvfb_pid=
game_pid=
game_err=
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
  [[ -s "$game_err" ]] && { echo "--- the game's stderr ($game_err):"; tail -5 "$game_err"; }
  keep=1
  exit 1
}

start_xvfb "$tmp" || fail "Xvfb did not start"

# A while at the menu (where the window looks up at moments of the wall
# clock's), a new game, and missiles fired in its first battle; then the
# player plays on (nothing) until the window is closed.
printf 'key space\nat 12 key n\nat 17 key 9 9 9 9 5\nat 19 key 7 7 7 7 7 7 5\nat 21 key 3 3 b 5 5\n' >"$tmp/firing.txt"

# window NAME DIR [options]: the game in the window on data folder DIR; sets
# game_pid.
window() {
  local name=$1 dir=$2
  shift 2
  game_err=$tmp/$name.err
  (cd "$tmp" && SDL_AUDIODRIVER=dummy exec "$exe" --data-dir "$dir" "$@" \
     >"$tmp/$name.out" 2>"$game_err" </dev/null) &
  game_pid=$!
}
# Sets wid.
find_window() {
  wid=$(timeout 20 xdotool search --sync --all --pid "$game_pid" --name '^Budkeep' 2>/dev/null | head -1)
  [[ -n "$wid" ]] || fail "no window within 20 s"
}

# --- the game left in a battle ---
mkdir "$tmp/d"
rec=$tmp/d/journal.keys  # for still() and wait_for
window left "$tmp/d" --seed 1 --time 12:00:00 --keys "$tmp/firing.txt"
find_window
past_keys() { awk '$1 == "at" && $3 == "check" && $2 + 0 >= 23 { f = 1 } END { exit !f }' "$rec" 2>/dev/null; }
wait_for 60 "the battle past the script's last keys" past_keys
"$wm_close" "$wid" || fail "could not send the close request"
ended "closing the first window"
[[ -f "$rec" ]] || fail "the closed game left no journal"
for want in 'key 9' 'key 7' 'key b'; do
  grep -q -E "^at (17|19|21) $want\$" "$rec" || fail "the journal holds no '$want' of the battle"
done
[[ $(tail -1 "$rec") =~ ^at\ ([0-9.]+)\ end$ ]] || fail "the journal does not end with an end line: $(tail -1 "$rec")"
last=${BASH_REMATCH[1]}
cp "$rec" "$tmp/old.keys"
cp -R "$tmp/d" "$tmp/h"
cp -R "$tmp/d" "$tmp/m"
echo "ok: the game closed in its battle left a journal to $last s"

game_err=$tmp/h.err
timeout 60 "$exe" --headless --resume --data-dir "$tmp/h" --screenshot "$tmp/h.png" >"$tmp/h.out" 2>"$game_err" </dev/null ||
  fail "the headless resume: exit status $?"

# --- resumed in the window, ended at the journal's last moment ---
window upto "$tmp/m" --resume --max-time "$last" --screenshot "$tmp/m.png"
ended "the window's resume up to $last s" 30
cmp -s "$tmp/h.png" "$tmp/m.png" || fail "at $last s the window's screen is not the headless resume's (h.png, m.png)"
cmp -s "$tmp/old.keys" "$tmp/m/journal.keys" ||
  fail "ended where it was, the window's journal is not the old one: $(diff "$tmp/old.keys" "$tmp/m/journal.keys" | head -4 | tr '\n' ' ')"
echo "ok: resumed in the window to $last s: the headless resume's screen, the same journal"

# --- resumed in the window, the player taking over ---
rec=$tmp/d/journal.keys
window on "$tmp/d" --resume --screenshot "$tmp/on.png"
# The notice stands for two seconds: the title is looked at often.
titles=
for _ in $(seq 400); do
  wid=$(xdotool search --all --pid "$game_pid" --name '^Budkeep' 2>/dev/null | head -1)
  [[ -n "$wid" ]] && titles+="$(xdotool getwindowname "$wid" 2>/dev/null)"$'\n'
  [[ $titles == *"Budkeep - resumed at $last s"* ]] && break
  alive || break
  sleep 0.05
done
[[ $titles == *"Budkeep - resumed at $last s"* ]] ||
  fail "the title never said 'Budkeep - resumed at $last s'; it said: $(sort -u <<<"$titles" | tr '\n' '|')"
grep -q -x -E "budkeep: resumed at $last s of emulated time( .*)?" "$game_err" ||
  fail "stderr does not say where the game was resumed: $(head -2 "$game_err" | tr '\n' ' ')"
grep -q 'the game is yours' "$game_err" && fail "a resume said the recording had ended"
# Paused: the frame under way at the take-over is drawn to its end (a small
# part of a second), then the screen stands.
one_more() { awk -v t="$last" '$1 == "at" && $3 == "check" && $2 - t >= 1.2 { f = 1 } END { exit !f }' "$rec"; }
wait_for 10 "a check line a second after the take-over" one_more
counts() { awk -v t="$1" '$1 == "at" && $3 == "check" && $2 - t >= 0.2 { print $4 }' "$rec" | sort -u; }
[[ $(counts "$last" | wc -l) == 1 ]] || fail "the battle went on after the take-over: the screen changed with no key pressed"
standing=$(counts "$last")
# The player's next key ends the pause, as in the game.
inputs() { grep -c -E '^at [0-9.]+ (key|down) ' "$rec"; }
n=$(inputs)
xdotool windowfocus --sync "$wid" 2>/dev/null || fail "cannot focus the window"
xdotool key space 2>/dev/null
typed() { (($(inputs) > n)); }
wait_for 5 "the player's key in the journal" typed
since=$(grep -E '^at [0-9.]+ (key|down) ' "$rec" | tail -1 | awk '{ print $2 }')
moving() { awk -v t="$since" -v n="$standing" '$1 == "at" && $3 == "check" && $2 + 0 > t + 0 && $4 != n { f = 1 } END { exit !f }' "$rec"; }
wait_for 5 "the battle going on after the player's key" moving
"$wm_close" "$wid" || fail "could not send the close request"
ended "closing the resumed window"

# The continued journal: the old one's lines, then the pause at the
# take-over moment (after a check there, where one was due), then the
# player's own play.
old_lines=$(($(wc -l <"$tmp/old.keys") - 2))
head -n "$old_lines" "$tmp/old.keys" >"$tmp/old.head"
cmp -s "$tmp/old.head" <(head -n "$old_lines" "$rec") || fail "the continued journal does not begin with the old one's lines"
tail -n +$((old_lines + 1)) "$rec" | grep -v -E "^at $last check " | head -1 | grep -q -x "at $last key p" ||
  fail "the continued journal does not go on with the pause key at $last s: $(tail -n +$((old_lines + 1)) "$rec" | head -2 | tr '\n' ' ')"
# The window's run is the journal's: replayed headless, its last screen.
cp -R "$tmp/d" "$tmp/again"
game_err=$tmp/again.err
timeout 60 "$exe" --headless --resume --data-dir "$tmp/again" --screenshot "$tmp/again.png" >"$tmp/again.out" 2>"$game_err" </dev/null ||
  fail "the headless resume of the continued journal: exit status $?"
cmp -s "$tmp/on.png" "$tmp/again.png" || fail "the resumed window's last screen is not its journal's (on.png, again.png)"
echo "ok: taken over at $last s, paused until a key, the old journal continued with the pause key"
