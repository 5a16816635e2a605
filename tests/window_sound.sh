#!/usr/bin/env bash
# The window's sound through a real sound server: a private PulseAudio with a
# null sink, the game in a window on a virtual X server, the sink's monitor
# recorded with parec. The recording must sound as the headless WAV of the
# same seeded run does, 10 ms by 10 ms: the intro's rumble and the level start
# (banner burst, falling sky, chirps), no later than the latency allowed below.
# Then, in the battle's long silence, the stream must rest (corked), and the
# explosion of a shot fired after that must still come whole.
# Usage: window_sound.sh path/to/budkeep path/to/sound_check path/to/wm_close
# (exit 77: a tool is missing). SOUND_KEEP=folder keeps the recording and the
# reference there, to look at a failure.
set -u

exe=${1:?usage: window_sound.sh path/to/budkeep path/to/sound_check path/to/wm_close}
check=${2:?usage: window_sound.sh path/to/budkeep path/to/sound_check path/to/wm_close}
wm_close=${3:?usage: window_sound.sh path/to/budkeep path/to/sound_check path/to/wm_close}
. "$(dirname "$0")/x_session.sh"
need_tools Xvfb xdotool pulseaudio parec pactl
exe=$(realpath "$exe")
check=$(realpath "$check")

# Measured here (Debian 12, PulseAudio 16.1, SDL 2.26.5): the level start
# reaches the sink 14 to 16 ms after the key, beyond what a bare SDL stream
# with a 512-sample buffer takes (the calibration click): the stream's
# take, a little behind the program's clock, and the key's way through
# xdotool and X. The intro 16 to 26 ms, as when its
# clock started is known only to some 20 ms (the window is found by
# polling). 80 ms leaves room for a loaded machine; a stream that starts late
# (up to 2 s on this sink) or a sound cut or lost is far outside it.
max_latency_ms=80
# The first sound after the stream has rested waits for it to be uncorked
# and asked for data again, a period or two; a new stream on this sink would
# wait up to 2 s. As late as the sounds before it, plus a battle frame.
late_after_rest=0.25

tmp=$(mktemp -d)
pids=()
game_pid=
cleanup() {
  [[ -n "${SOUND_KEEP:-}" ]] && cp "$tmp"/rec.raw "$tmp"/ref.wav "$tmp"/ref.tones "$SOUND_KEEP"/ 2>/dev/null
  [[ -n "$game_pid" ]] && kill -9 "$game_pid" 2>/dev/null
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

fail() {
  echo "FAIL: $*"
  for f in game.err pulse.log parec.err; do
    [[ -s "$tmp/$f" ]] && { echo "--- $f:"; tail -20 "$tmp/$f"; }
  done
  exit 1
}

now_ns() { date +%s%N; }
pa() { timeout 10 pactl "$@"; }
# Sleeps until wall time $1 (ns).
sleep_until() {
  local left=$(( $1 - $(now_ns) ))
  (( left > 0 )) && sleep "$(awk -v n="$left" 'BEGIN { printf "%.3f", n / 1e9 }')"
}

# --- the sound server, all of it in the temporary folder ---
export HOME=$tmp/home XDG_RUNTIME_DIR=$tmp/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
sock=$XDG_RUNTIME_DIR/native
printf 'autospawn = no\n' >"$tmp/client.conf"
export PULSE_CLIENTCONFIG=$tmp/client.conf PULSE_SERVER=unix:$sock
# The sink at the game's own format, so the samples pass unchanged.
# The servers run under a timeout, so that nothing outlives the test however
# it ends (the game goes with its X server).
timeout 300 pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --log-target=stderr \
  -L "module-native-protocol-unix socket=$sock auth-anonymous=1" \
  -L "module-null-sink sink_name=rec rate=48000 channels=1 format=s16le" >"$tmp/pulse.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  pa info >/dev/null 2>&1 && break
  sleep 0.1
done
pa info >/dev/null 2>&1 || fail "the sound server did not start"

start_xvfb "$tmp" || fail "Xvfb did not start"
pids+=("$xvfb_pid")
export SDL_AUDIODRIVER=pulseaudio

# --- the reference: the same run headless ---
run=(--seed 1 --time 12:00:00 --data-dir "$tmp/data")
mkdir "$tmp/data"
waits_at() {  # the emulated time of the key wait where a script ends
  printf '%b' "$1" >"$tmp/keys"
  timeout 60 "$exe" --headless --keys "$tmp/keys" "${run[@]}" 2>&1 >/dev/null |
    sed -n 's/.*waiting for a key at \([0-9.]*\) s.*/\1/p' | head -1
}
t_intro=$(waits_at '')
t_menu=$(waits_at 'key space\n')
[[ -n "$t_intro" && -n "$t_menu" ]] || fail "the headless run did not reach the intro's and the menu's key waits"
# A shot 20 s into the battle, for the length of its explosion.
t_shot=$(awk -v t="$t_menu" 'BEGIN { printf "%.3f", t + 20 }')
printf 'key space\nkey n\nat %s key 5\n' "$t_shot" >"$tmp/keys"
timeout 60 "$exe" --headless --keys "$tmp/keys" "${run[@]}" --wav "$tmp/ref.wav" --tone-log "$tmp/ref.tones" \
  >/dev/null 2>&1 || fail "the headless reference run failed"
boom=$(awk -v t="$t_shot" '$1 >= t * 1e6 && !on && $2 != "off" { on = $1 } on && $2 == "off" { print ($1 - on) / 1e6; exit }' \
  "$tmp/ref.tones")
[[ -n "$boom" ]] || fail "the reference shot made no sound"

# --- the recording ---
# parec as a user would run it: its default latency leaves the sink running
# 2 s ahead while no stream asks for less, as on a quiet desktop.
timeout 300 parec -d rec.monitor --format=s16le --rate=48000 --channels=1 --raw >"$tmp/rec.raw" 2>"$tmp/parec.err" &
pids+=($!)
for _ in $(seq 50); do
  [[ -n "$(pa list short source-outputs 2>/dev/null)" ]] && break
  sleep 0.1
done
(cd "$tmp/data" && exec "$exe" "${run[@]}" >"$tmp/game.out" 2>"$tmp/game.err" </dev/null) &
game_pid=$!
wid=
for _ in $(seq 1000); do
  wid=$(xdotool search --name '^Budkeep' 2>/dev/null | head -1)
  [[ -n "$wid" ]] && break
  sleep 0.01
done
started=$(now_ns)
[[ -n "$wid" ]] || fail "no window within 10 s"
xdotool windowfocus --sync "$wid" 2>/dev/null || fail "cannot focus the window"

# A calibration click places wall times in the recording. The sink renders
# a millisecond or so again whenever a stream joins or runs dry, which adds
# up, so each part gets its own click in the silence just before it: the
# intro's before its rumble, the level start's at the menu.
sleep_until $(( started + 4000000000 ))
click_intro=$(timeout 15 "$check" click) || fail "no calibration click"

key_at() {  # key $2 at wall time $1; prints when it went
  sleep_until "$1"
  now_ns
  timeout 10 xdotool key "$2" 2>/dev/null
}
# The intro throws keys away until it waits; then the menu, then a new game.
space_at=$(key_at "$(awk -v s="$started" -v t="$t_intro" 'BEGIN { printf "%.0f", s + (t + 0.8) * 1e9 }')" space) ||
  fail "xdotool could not type"
sleep 0.3
click_level=$(timeout 15 "$check" click) || fail "no calibration click at the menu"
n_at=$(key_at $(( $(now_ns) + 300000000 )) n) || fail "xdotool could not type"

# The game's streams that play: a resting one is corked.
playing() { pa list sink-inputs | grep -c 'Corked: no'; }
# The level start ends with the last chirp some 4.3 s on; then the battle is
# silent for a minute. The stream rests 3 s into that silence.
sleep_until $(( n_at + 3000000000 ))
(( $(playing) > 0 )) || fail "the game's stream rested while it sounded"
rested=
deadline=$(( n_at + 20000000000 ))
while (( $(now_ns) < deadline )); do
  if (( $(playing) == 0 )); then
    rested=$(now_ns)
    break
  fi
  sleep 0.2
done
[[ -n "$rested" ]] || fail "the game's stream played on through the battle's silence"
echo "ok: the stream rested $(( (rested - n_at) / 1000000 )) ms after the new game's key"
sleep 2
(( $(playing) == 0 )) || fail "the game's stream played again in silence"

shot_at=$(key_at $(( $(now_ns) + 200000000 )) 5) || fail "xdotool could not type"
sleep_until $(( shot_at + 6000000000 ))
alive || fail "the game ended before the close"
"$wm_close" "$wid" || fail "could not send the close request"
ended "closing the window" 10

sleep 0.5

t_end=$(awk -v t="$t_menu" 'BEGIN { printf "%.3f", t + 5 }')
echo "window seen $started, intro click $click_intro, menu click $click_level, N $n_at, shot $shot_at (ns)"
"$check" match "$tmp/rec.raw" "$tmp/ref.wav" --max-latency "$max_latency_ms" \
  --segment intro 0 "$t_intro" "$started" "$click_intro" \
  --segment level "$t_menu" "$t_end" "$n_at" "$click_level" \
  --after shot "$shot_at" "$(awk -v b="$boom" 'BEGIN { print b - 0.1 }')" "$late_after_rest" ||
  fail "the recording does not hold the run's sounds"
echo "ok: every sound of the intro and the level start, and the shot after the rest"
