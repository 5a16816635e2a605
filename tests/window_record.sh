#!/usr/bin/env bash
# A game recorded in the real window, played with real X input, replayed.
# The long run loads a saved game (five plants under the full shield, so the
# level ends in the shop however the battle goes), plays level 1 through the
# harvest, buys in the shop, saves, and plays level 2 with held keypad keys,
# the keypad's fire, the captured mouse (motion, a click, a super bomb with
# the right button held) until the window is closed. Its recording, replayed
# headless (twice), gives the window's final screen byte for byte, its tone
# log and its save; replayed in the window it gives the same tones up to its
# end and then hands the game over; moved by 50 ms at one key it is caught.
# A second, short run from a new game, ended by SIGTERM, replays the same way.
# Usage: window_record.sh path/to/budkeep path/to/wm_close   (exit 77: no Xvfb or xdotool)
# A failure keeps its files and names the folder; so does RECORD_KEEP=1.
set -u

exe=${1:?usage: window_record.sh path/to/budkeep path/to/wm_close}
wm_close=${2:?usage: window_record.sh path/to/budkeep path/to/wm_close}
. "$(dirname "$0")/x_session.sh"
need_tools Xvfb xdotool python3
exe=$(realpath "$exe")
wm_close=$(realpath "$wm_close")

tmp=$(mktemp -d)
xvfb_pid=
game_pid=
keep=${RECORD_KEEP:-}
game_err=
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

# The saved game: gun 40, 25 missiles, 1 super bomb, hydroponics 1, no seeds
# or clones, $5000, no ounces, level 1, shield 2, all five plants, market 0,
# score 0 (the DOS record, packed and little-endian).
python3 -c '
import struct, sys
sys.stdout.buffer.write(struct.pack("<6HIIBB5BiI", 40, 25, 1, 1, 0, 0, 5000, 0, 1, 2, 1, 1, 1, 1, 1, 0, 0))
' >"$tmp/fixture.sav"
[[ $(stat -c %s "$tmp/fixture.sav") == 35 ]] || fail "the saved game fixture is not 35 bytes"

# --- driving the window -------------------------------------------------

rec=  # the recording being written

# start NAME [options]: the game in the window, recording into NAME.rec,
# with its final screen and tone log beside it; data in NAME.data.
start() {
  local name=$1
  shift
  rec=$tmp/$name.rec
  game_err=$tmp/$name.err
  (cd "$tmp/$name.data" && SDL_AUDIODRIVER=dummy exec "$exe" --record "$rec" --screenshot "$tmp/$name.png" \
     --tone-log "$tmp/$name.tones" --data-dir "$tmp/$name.data" "$@" >"$tmp/$name.out" 2>"$game_err" </dev/null) &
  game_pid=$!
  wid=$(timeout 20 xdotool search --sync --all --pid "$game_pid" --name '^Budkeep' 2>/dev/null | head -1)
  [[ -n "$wid" ]] || fail "no window within 20 s"
  # No window manager here: give the window the keyboard ourselves.
  xdotool windowfocus --sync "$wid" 2>/dev/null || fail "cannot focus the window"
}

# ended WHAT: the game has gone within 5 s, with status 0.
# The intro's last picture stands until a key: the menu after it.
to_menu() {
  wait_for 30 "end of the intro" still 4 2
  press space
  wait_for 10 "menu" still "$since" 2
}

# --- the long run: a saved game through the shop into level 2 -------------

mkdir "$tmp/win.data"
cp "$tmp/fixture.sav" "$tmp/win.data/BUDKEEPS.SAV"
start win --seed 5
to_menu
press l
wait_for 30 "battle (the mouse captured)" captured
start_of_battle=$(awk '$3 == "check" { t = $2 } END { print t + 0 }' "$rec")
# The level ends by itself; the harvest then waits for a key.
wait_for 200 "harvest waiting for its key" still "$start_of_battle" 3
press space
wait_for 10 "shop" still "$since" 2
press o  # a super bomb, $1000
sleep 0.4
press a  # a missile, $100
sleep 0.4
press q
wait_for 10 "save prompt" still "$since" 2
press y
saved_level() { [[ $(od -An -tu1 -j20 -N1 "$tmp/win.data/BUDKEEPS.SAV" 2>/dev/null | tr -d ' ') == 2 ]]; }
wait_for 10 "the save of level 2" saved_level
wait_for 30 "level 2 (the mouse captured)" captured
sleep 1.5
xdotool keydown KP_6 2>/dev/null; sleep 1.5; xdotool keyup KP_6 2>/dev/null  # past the typematic delay
sleep 0.3
xdotool keydown KP_7 2>/dev/null; sleep 1; xdotool keyup KP_7 2>/dev/null    # a diagonal
sleep 0.3
xdotool key KP_5 2>/dev/null
sleep 0.5
xdotool mousemove_relative -- 60 -40 2>/dev/null
sleep 0.3
xdotool mousemove_relative -- -25 30 2>/dev/null
sleep 0.3
xdotool click 1 2>/dev/null
sleep 0.5
xdotool mousemove_relative -- 40 10 2>/dev/null
sleep 0.3
xdotool mousedown 3 2>/dev/null; sleep 0.2; xdotool click 1 2>/dev/null; sleep 0.2; xdotool mouseup 3 2>/dev/null
sleep 2
"$wm_close" "$wid" || fail "could not send the close request"
ended "closing the window"
[[ -s "$tmp/win.png" && -s "$tmp/win.tones" ]] || fail "the window wrote no screenshot or tone log"

# The recording holds what was played, and ends where the window closed.
for want in 'down kp6' 'down kp7' '(key|down) kp5' '(key|down) o' '(key|down) y' 'mouse -?[1-9][0-9]* -?[0-9]+$' \
            'mouse 0 0 right$' 'mouse 0 0 left right$' 'check [0-9]+ [0-9a-f]{16}'; do
  grep -q -E "^at [0-9.]+ $want" "$rec" || fail "the recording has no line '$want'"
done
[[ $(tail -1 "$rec") =~ ^at\ ([0-9.]+)\ end$ ]] || fail "the recording does not end with an end line: $(tail -1 "$rec")"
rec_end=${BASH_REMATCH[1]}
# What the shop sold is in the save: 26 missiles, 2 super bombs, $3900 left.
read -r -a sav <<<"$(od -An -tu1 -N16 "$tmp/win.data/BUDKEEPS.SAV")"
money=$((sav[12] | sav[13] << 8 | sav[14] << 16 | sav[15] << 24))
((sav[2] == 26 && sav[4] == 2 && money == 3900)) ||
  fail "the save holds ${sav[2]} missiles, ${sav[4]} super bombs and \$$money, not 26, 2 and \$3900"
echo "ok: a game in the window recorded: $(wc -l <"$rec") lines, $(stat -c %s "$rec") bytes, to $rec_end s"

# replay NAME REC [options]: headless, into NAME.png, NAME.tones, NAME.data
# (a fresh copy of the fixture when $fixture is set).
replay() {
  local name=$1 file=$2
  shift 2
  mkdir "$tmp/$name.data"
  game_err=$tmp/$name.err
  [[ -n "$fixture" ]] && cp "$tmp/fixture.sav" "$tmp/$name.data/BUDKEEPS.SAV"
  timeout 120 "$exe" --headless --keys "$file" --data-dir "$tmp/$name.data" --screenshot "$tmp/$name.png" \
    --tone-log "$tmp/$name.tones" "$@" >"$tmp/$name.out" 2>"$game_err" </dev/null
}
# same A B WHAT: the two runs' final screens, tone logs and data folders agree.
same() {
  cmp -s "$tmp/$1.png" "$tmp/$2.png" || fail "$3: the final screens differ ($1.png, $2.png)"
  cmp -s "$tmp/$1.tones" "$tmp/$2.tones" || fail "$3: the tone logs differ ($1.tones, $2.tones)"
  # (Each run's own journal aside.)
  diff -r -x journal.keys "$tmp/$1.data" "$tmp/$2.data" >/dev/null || fail "$3: the data folders differ ($1.data, $2.data)"
}

fixture=1
replay rep1 "$rec" || fail "the headless replay: exit status $?"
same win rep1 "the headless replay against the window"
echo "ok: replayed headless, the window's screen byte for byte, its tones and its save"
replay rep2 "$rec" || fail "the second headless replay: exit status $?"
same rep1 rep2 "two headless replays"
echo "ok: a second replay is the first"

# In the window, in real time: the same tones up to the recording's end,
# then the game is the player's until --max-time.
mkdir "$tmp/wrep.data"
cp "$tmp/fixture.sav" "$tmp/wrep.data/BUDKEEPS.SAV"
max=$(awk -v e="$rec_end" 'BEGIN { print int(e) + 3 }')
game_err=$tmp/wrep.err
(cd "$tmp/wrep.data" && SDL_AUDIODRIVER=dummy exec "$exe" --keys "$rec" --max-time "$max" --tone-log "$tmp/wrep.tones" \
   --data-dir "$tmp/wrep.data" >"$tmp/wrep.out" 2>"$game_err" </dev/null) &
game_pid=$!
deadline=$((SECONDS + max + 60))
while alive && ((SECONDS < deadline)); do sleep 0.5; done
ended "the window's replay"
us_end=$(awk -v e="$rec_end" 'BEGIN { printf "%d", e * 1e6 }')
awk -v t="$us_end" '$1 + 0 <= t' "$tmp/win.tones" >"$tmp/win.cut"
awk -v t="$us_end" '$1 + 0 <= t' "$tmp/wrep.tones" >"$tmp/wrep.cut"
cmp -s "$tmp/win.cut" "$tmp/win.tones" || fail "the window's tone log goes on past the recording's end"
cmp -s "$tmp/win.cut" "$tmp/wrep.cut" || fail "replayed in the window, the tones up to $rec_end s differ (win.tones, wrep.tones)"
grep -q -E "ends at [0-9.]+ s of emulated time; the game is yours" "$game_err" ||
  fail "replayed in the window, stderr does not say the recording ended"
cmp -s "$tmp/win.data/BUDKEEPS.SAV" "$tmp/wrep.data/BUDKEEPS.SAV" || fail "replayed in the window, the save differs"
echo "ok: replayed in the window, the same tones and save, then the game is the player's"

# The held kp6 pressed 50 ms later: the replay notices, between that moment
# and the end.
moved=$(grep -n -m1 -E '^at [0-9.]+ down kp6$' "$rec")
line=${moved%%:*}
at=$(awk '{ print $2 }' <<<"${moved#*:}")
awk -v n="$line" 'NR == n { $2 = sprintf("%.9f", $2 + 0.05) } { print }' "$rec" >"$tmp/moved.rec"
replay moved "$tmp/moved.rec"
status=$?
((status == 4)) || fail "the edited recording: exit status $status, not 4"
[[ $(cat "$tmp/moved.err") =~ went\ another\ way\ at\ ([0-9.]+)\ s ]] ||
  fail "the edited recording: stderr names no moment: $(head -3 "$tmp/moved.err")"
off=${BASH_REMATCH[1]}
awk -v o="$off" -v a="$at" -v e="$rec_end" 'BEGIN { exit !(o >= a && o < e) }' ||
  fail "the edited recording went off at $off s, not between the moved key ($at s) and the end ($rec_end s)"
echo "ok: the key at $at s moved by 50 ms is caught at $off s"

# --- the short run: a new game, ended by SIGTERM in its first battle -----

mkdir "$tmp/term.data"
start term --seed 9
to_menu
press n
wait_for 30 "battle (the mouse captured)" captured
sleep 1
xdotool keydown KP_3 2>/dev/null; sleep 1.2; xdotool keyup KP_3 2>/dev/null
xdotool key KP_5 2>/dev/null
sleep 0.3
xdotool mousemove_relative -- -30 -50 2>/dev/null
sleep 0.3
xdotool click 1 2>/dev/null
sleep 1
kill -TERM "$game_pid"
ended "SIGTERM"
[[ $(tail -1 "$rec") =~ ^at\ [0-9.]+\ end$ ]] || fail "the SIGTERM recording does not end with an end line"
fixture=
replay term_rep "$rec" || fail "the headless replay of the SIGTERM run: exit status $?"
same term term_rep "the headless replay of the SIGTERM run"
echo "ok: a new game ended by SIGTERM replays to the same screen and tones"
