#!/usr/bin/env bash
# The window's --volume through a real sound server: the same seeded run (the
# intro's rumble) recorded from a PulseAudio null sink with parec at
# --volume 100 and at --volume 50; the second must hold 6.02 dB less energy
# (within 0.5 dB). Then Ctrl+F2 to F4 in a window: the title tells the new
# volume, and the program never sees them (its recording holds no key).
# Usage: window_volume.sh path/to/budkeep path/to/wm_close (exit 77: a tool
# is missing).
set -u

exe=${1:?usage: window_volume.sh path/to/budkeep path/to/wm_close}
wm_close=${2:?usage: window_volume.sh path/to/budkeep path/to/wm_close}
. "$(dirname "$0")/x_session.sh"
need_tools Xvfb xdotool pulseaudio parec pactl sox
exe=$(realpath "$exe")

tmp=$(mktemp -d)
pids=()
game_pid=
cleanup() {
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
pa() { timeout 10 pactl "$@"; }

export HOME=$tmp/home XDG_RUNTIME_DIR=$tmp/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$tmp/data"
chmod 700 "$XDG_RUNTIME_DIR"
sock=$XDG_RUNTIME_DIR/native
printf 'autospawn = no\n' >"$tmp/client.conf"
export PULSE_CLIENTCONFIG=$tmp/client.conf PULSE_SERVER=unix:$sock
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

# The intro sounds from 8.6 s to its key wait at 9.6 s; the run ends at 11 s.
run=(--seed 1 --time 12:00:00 --data-dir "$tmp/data" --max-time 11)

# energy VOLUME: the sum of squares of a recording of the run at VOLUME.
energy() {
  timeout 300 parec -d rec.monitor --format=s16le --rate=48000 --channels=1 --raw >"$tmp/rec$1.raw" 2>"$tmp/parec.err" &
  local rec_pid=$!
  for _ in $(seq 50); do
    [[ -n "$(pa list short source-outputs 2>/dev/null)" ]] && break
    sleep 0.1
  done
  timeout 60 "$exe" "${run[@]}" --volume "$1" >"$tmp/game.out" 2>"$tmp/game.err" </dev/null ||
    fail "the window run at --volume $1 failed"
  # What the sink still holds of the last sound.
  sleep 1
  kill "$rec_pid"
  wait "$rec_pid" 2>/dev/null
  sox -t raw -r 48000 -e signed -b 16 -c 1 "$tmp/rec$1.raw" -n stat 2>&1 |
    awk '/^Samples read/ { n = $3 } /^RMS +amplitude/ { r = $3 } END { printf "%.9g\n", r * r * n }'
}
e100=$(energy 100)
e50=$(energy 50)
db=$(awk -v a="$e50" -v b="$e100" 'BEGIN { if (a <= 0 || b <= 0) exit 1; printf "%.2f", 10 * log(a / b) / log(10) }') ||
  fail "a recording was silent (energies $e100 and $e50)"
echo "volume 50 against 100: $db dB"
awk -v d="$db" 'BEGIN { exit !(d >= -6.52 && d <= -5.52) }' || fail "$db dB, not -6.02 within 0.5"

# --- the keys: told in the title, and never the program's ---
rec=$tmp/keys.rec
(cd "$tmp/data" && exec "$exe" --seed 1 --time 12:00:00 --data-dir "$tmp/data" --volume 60 --record "$rec" \
  >"$tmp/game.out" 2>"$tmp/game.err" </dev/null) &
game_pid=$!
wid=
for _ in $(seq 1000); do
  wid=$(xdotool search --name '^Budkeep' 2>/dev/null | head -1)
  [[ -n "$wid" ]] && break
  sleep 0.01
done
[[ -n "$wid" ]] || fail "no window within 10 s"
xdotool windowfocus --sync "$wid" 2>/dev/null || fail "cannot focus the window"
title_is() { [[ $(xdotool getwindowname "$wid" 2>/dev/null) == "$1" ]]; }
while read -r key want; do
  timeout 10 xdotool key "$key" 2>/dev/null || fail "xdotool could not type"
  wait_for 5 "the title '$want' after $key" title_is "$want"
done <<'EOF'
ctrl+F2 Budkeep - volume 50%
ctrl+F3 Budkeep - volume 60%
ctrl+F4 Budkeep - muted
ctrl+F3 Budkeep - volume 70%
EOF
alive || fail "the game ended"
"$wm_close" "$wid" || fail "could not send the close request"
ended "closing the window" 10
[[ -s "$rec" ]] || fail "no recording"
if grep -E '^at [0-9.]+ (key|down|up)( |$)' "$rec"; then fail "the volume keys reached the program"; fi
echo "ok: the volume keys told in the title, none of them the program's"
