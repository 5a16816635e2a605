#!/usr/bin/env bash
# What the game costs the machine, measured in one run and printed side by side
# with the goals:
#   - the window's CPU under a virtual X server of its own: the intro, a
#     level-8 battle at the default scale (2x) and the silent menu, with SDL's
#     dummy audio driver and through a PulseAudio null sink;
#   - the headless runner's speed in a level-8 battle;
#   - start to the first picture in the window, resident memory, and the
#     delay from a speaker change to its sound at the sink;
#   - DOSBox busy-looping a two-byte DOS program at its default cycles and
#     at 20000, when it is installed.
# Usage: bench/cost.sh path/to/budkeep
# COST_KEEP=folder keeps the logs, recordings and screenshots there.
# About three minutes. It is run on demand (make bench), never by the tests.
set -u

exe=${1:?usage: cost.sh path/to/budkeep}
exe=$(realpath "$exe")
for tool in Xvfb xdotool python3 pulseaudio parec pactl import; do
  command -v "$tool" >/dev/null 2>&1 || { echo "cost: $tool is not installed (make deps)"; exit 1; }
done
# The system's Python: a per-user shim may depend on a HOME we change below.
py=python3
[[ -x /usr/bin/python3 ]] && py=/usr/bin/python3

tmp=$(mktemp -d)
pids=()       # servers and helpers, ended on the way out
game_pid=
cleanup() {
  [[ -n "$game_pid" ]] && kill -9 "$game_pid" 2>/dev/null
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  if [[ -n "${COST_KEEP:-}" ]]; then
    mkdir -p "$COST_KEEP" && cp -r "$tmp"/. "$COST_KEEP"/ 2>/dev/null
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

hz=$(getconf CLK_TCK)
now_ns() { date +%s%N; }
# sleep_until NS: sleeps until that wall time, 30 s at most
sleep_until() {
  local left=$(( $1 - $(now_ns) ))
  (( left > 30000000000 )) && left=30000000000
  (( left > 0 )) && sleep "$(awk -v n="$left" 'BEGIN { printf "%.3f", n / 1e9 }')"
}
at_s() { awk -v b="$1" -v s="$2" 'BEGIN { printf "%.0f", b + s * 1e9 }'; }
# The process a `timeout` runs: the server itself, whose CPU we want.
child_of() {
  local c
  for _ in $(seq 50); do
    c=$(cat "/proc/$1/task/$1/children" 2>/dev/null)
    [[ -n "$c" ]] && { echo "${c%% *}"; return; }
    sleep 0.1
  done
}

# --- the probe: what the shell cannot see, with Python's standard library ---
cat >"$tmp/probe.py" <<'EOF'
# probe.py window READY TIMEOUT: on $DISPLAY, waits for the game's window
#     and prints the wall times (ns) at which it was first on the screen, first
#     showed anything but black, and first showed a line of text; then its id.
# probe.py onsets RATE: 16-bit mono samples on stdin; prints the wall time
#     (ns) of every sound that starts after 200 ms of silence.
# probe.py wav-onset FILE SEC: the time (s) of the first sound in FILE after SEC.
# probe.py key KEYSYM: presses and lets go of that key through XTEST; prints
#     the wall time (ns) of the press.
import ctypes
import ctypes.util
import os
import sys
import time
import wave
from array import array

LOUD = 300  # of 32767: silence is exact zeros, at the sink and in the WAV


class XImage(ctypes.Structure):
    _fields_ = [(n, ctypes.c_int) for n in ("width", "height", "xoffset", "format")] + \
        [("data", ctypes.c_void_p)] + \
        [(n, ctypes.c_int) for n in ("byte_order", "bitmap_unit", "bitmap_bit_order", "bitmap_pad",
                                     "depth", "bytes_per_line", "bits_per_pixel")]


def window(ready, timeout):
    P = ctypes.POINTER
    x = ctypes.CDLL(ctypes.util.find_library("X11"))
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, P(ctypes.c_ulong), P(ctypes.c_ulong),
                             P(P(ctypes.c_ulong)), P(ctypes.c_uint)]
    x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, P(ctypes.c_char_p)]
    x.XFree.argtypes = [ctypes.c_void_p]
    x.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong, P(ctypes.c_ulong)] + \
        [P(ctypes.c_int)] * 2 + [P(ctypes.c_uint)] * 4
    x.XGetImage.restype = P(XImage)
    x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                            ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x.XDestroyImage.argtypes = [P(XImage)]
    # A window not yet mapped answers GetImage with an error: not yet, not fatal.
    handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
    x.XSetErrorHandler(handler)
    dpy = x.XOpenDisplay(None)
    if not dpy:
        sys.exit("probe: no display")
    root = x.XDefaultRootWindow(dpy)
    open(ready, "w").close()

    def find():
        r, p, n = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_uint()
        kids = P(ctypes.c_ulong)()
        if not x.XQueryTree(dpy, root, ctypes.byref(r), ctypes.byref(p), ctypes.byref(kids), ctypes.byref(n)):
            return 0
        found = 0
        for i in range(n.value):
            name = ctypes.c_char_p()
            if x.XFetchName(dpy, kids[i], ctypes.byref(name)) and name.value:
                if name.value.startswith(b"Budkeep"):
                    found = kids[i]
                x.XFree(name)
        if kids:
            x.XFree(kids)
        return found

    def width(wid):
        r, px, py = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_int()
        w, h, b, d = (ctypes.c_uint() for _ in range(4))
        ok = x.XGetGeometry(dpy, wid, ctypes.byref(r), ctypes.byref(px), ctypes.byref(py), ctypes.byref(w),
                            ctypes.byref(h), ctypes.byref(b), ctypes.byref(d))
        return w.value if ok else 0

    end = time.monotonic() + timeout
    wid = shown = lit = 0
    while time.monotonic() < end:
        wid = wid or find()
        w = width(wid) if wid else 0
        if w:
            # The first picture is text at the top: a strip is enough, and cheap.
            img = x.XGetImage(dpy, wid, 0, 0, w, 48, 0xFFFFFFFF, 2)
            if img:
                t = time.time_ns()
                shown = shown or t
                im = img.contents
                px = array("I", ctypes.string_at(im.data, im.bytes_per_line * im.height))
                x.XDestroyImage(img)
                n = len(px) - px.count(0) - px.count(0xFF000000)
                lit = lit or (t if n else 0)
                if n >= 400:  # more than a text cursor
                    print(shown, lit, t, wid)
                    return
        time.sleep(0.001)
    sys.exit("probe: no picture within %g s (window %s)" % (timeout, wid or "not found"))


def onsets(rate):
    rest = rate // 5
    fd = sys.stdin.fileno()
    quiet = rest  # samples since the last loud one
    pending = b""
    while True:
        chunk = os.read(fd, 4096)
        t = time.time_ns()
        if not chunk:
            return
        pending += chunk
        usable = len(pending) // 2 * 2
        s = array("h", pending[:usable])
        pending = pending[usable:]
        if max(s, default=0) < LOUD and min(s, default=0) > -LOUD:
            quiet += len(s)
            continue
        for i, v in enumerate(s):
            if -LOUD < v < LOUD:
                quiet += 1
                continue
            if quiet >= rest:
                # The chunk came in at t; its sample i was played len - i samples earlier.
                print(t - (len(s) - i) * 1_000_000_000 // rate, flush=True)
            quiet = 0


def key(name):
    x = ctypes.CDLL(ctypes.util.find_library("X11"))
    xt = ctypes.CDLL(ctypes.util.find_library("Xtst"))
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XStringToKeysym.restype = ctypes.c_ulong
    x.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x.XKeysymToKeycode.restype = ctypes.c_ubyte
    x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xt.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    dpy = x.XOpenDisplay(None)
    if not dpy:
        sys.exit("probe: no display")
    code = x.XKeysymToKeycode(dpy, x.XStringToKeysym(name.encode()))
    if not code:
        sys.exit("probe: no key " + name)
    t = time.time_ns()
    xt.XTestFakeKeyEvent(dpy, code, 1, 0)
    x.XFlush(dpy)
    time.sleep(0.03)
    xt.XTestFakeKeyEvent(dpy, code, 0, 0)
    x.XCloseDisplay(dpy)
    print(t)


def wav_onset(path, after):
    with wave.open(path) as w:
        rate = w.getframerate()
        first = min(int(after * rate), w.getnframes())
        w.setpos(first)
        s = array("h", w.readframes(w.getnframes()))
    for i, v in enumerate(s):
        if not -LOUD < v < LOUD:
            print("%.6f" % ((first + i) / rate))
            return
    sys.exit("probe: no sound after %g s in %s" % (after, path))


if __name__ == "__main__":
    cmd = sys.argv[1] if len(sys.argv) > 1 else ""
    if cmd == "window":
        window(sys.argv[2], float(sys.argv[3]))
    elif cmd == "onsets":
        onsets(int(sys.argv[2]))
    elif cmd == "key":
        key(sys.argv[2])
    elif cmd == "wav-onset":
        wav_onset(sys.argv[2], float(sys.argv[3]))
    else:
        sys.exit("usage: probe.py window READY TIMEOUT | onsets RATE | wav-onset FILE SECONDS | key KEYSYM")
EOF
probe() { timeout 30 "$py" "$tmp/probe.py" "$@"; }

# --- figures ---
declare -A R=()   # figure name -> measured value
notes=()          # lines printed under the table

# A process's CPU time so far, two ways: its threads' run time in ns
# (precise), and utime + stime in clock ticks (counts threads that are gone).
snap() {
  local s t
  s=$(cat "/proc/$1/task/"*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f", s }')
  t=$(awk -v hz="$hz" '{ printf "%.0f", ($14 + $15) * 1e9 / hz }' "/proc/$1/stat" 2>/dev/null)
  echo "$(now_ns) ${s:-0} ${t:-0}"
}
# pct BEFORE AFTER: % of a core between two snaps. The ticks win when they
# show more than rounding: then a thread ended in between.
pct() {
  awk -v a="$1" -v b="$2" -v hz="$hz" 'BEGIN {
    split(a, x, " "); split(b, y, " ")
    s = y[2] - x[2]; t = y[3] - x[3]; c = (t > s + 2e9 / hz) ? t : s
    printf "%.2f", 100 * c / (y[1] - x[1]) }'
}
# A process's threads so far: tid, name, run time in ns, context switches.
thread_snap() {
  local t
  for t in /proc/"$1"/task/*; do
    echo "${t##*/} $(tr -c 'A-Za-z0-9\n-' _ <"$t/comm") $(awk '{ print $1 }' "$t/schedstat" 2>/dev/null)" \
      "$(awk '$1 ~ /ctxt_switches/ { s += $2 } END { print s + 0 }' "$t/status" 2>/dev/null)"
  done
}
# thread_split BEFORE AFTER SECONDS TOTAL: each thread's share of a core and
# its wake-ups a second, for the threads there at both ends; what is left of
# the process's TOTAL % went to threads that ended in between (an audio
# device closed for the silence).
thread_split() {
  awk -v secs="$3" -v total="$4" 'NR == FNR { ns[$1] = $3; sw[$1] = $4; next }
    ($1 in ns) && $3 != "" {
      p = ($3 - ns[$1]) / secs / 1e7; sum += p
      printf "%s%s %.2f %% (%d wake-ups/s)", sep, $2, p, ($4 - sw[$1]) / secs; sep = ", " }
    END { if (total - sum >= 0.01) printf "%sthreads that ended in the span %.2f %%", sep, total - sum }' \
    <(echo "$1") <(echo "$2")
}
# span SECONDS PID...: each process's CPU over the next SECONDS (% of a core)
span() {
  local secs=$1 p i=0 out=()
  shift
  local before=()
  for p; do before+=("$(snap "$p")"); done
  sleep "$secs"
  for p; do out+=("$(pct "${before[i]}" "$(snap "$p")")"); i=$((i + 1)); done
  echo "${out[*]}"
}
mem_mb() {  # mem_mb PID FIELD: VmRSS or VmHWM in MB (10^6 bytes)
  awk -v f="$2:" '$1 == f { printf "%.1f", $2 * 1024 / 1e6 }' "/proc/$1/status" 2>/dev/null
}
alive() {
  local state
  state=$(awk '{ print $3 }' "/proc/$game_pid/stat" 2>/dev/null) || return 1
  [[ -n "$state" && "$state" != Z ]]
}
load() { cut -d' ' -f1-3 /proc/loadavg; }
load_start=$(load)
started=$SECONDS

# --- the virtual X server and the sound server, all in $tmp ---
timeout 400 Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [[ -s "$tmp/display" ]] && break; sleep 0.1; done
[[ -s "$tmp/display" ]] || { echo "cost: Xvfb did not start"; cat "$tmp/xvfb.log"; exit 1; }
export DISPLAY=":$(head -1 "$tmp/display")"
unset WAYLAND_DISPLAY SDL_VIDEODRIVER
xvfb=$(child_of "${pids[0]}")

mkdir -p "$tmp/pulse-home" "$tmp/run"
chmod 700 "$tmp/run"
sock=$tmp/run/native
printf 'autospawn = no\n' >"$tmp/client.conf"
export PULSE_CLIENTCONFIG=$tmp/client.conf PULSE_SERVER=unix:$sock
# The sink at the game's own format, so the samples pass unchanged.
HOME=$tmp/pulse-home XDG_RUNTIME_DIR=$tmp/run timeout 400 pulseaudio -n --daemonize=no --exit-idle-time=-1 \
  --use-pid-file=no --log-target=stderr \
  -L "module-native-protocol-unix socket=$sock auth-anonymous=1" \
  -L "module-null-sink sink_name=rec rate=48000 channels=1 format=s16le" >"$tmp/pulse.log" 2>&1 &
pids+=($!)
pulse_timeout=$!
for _ in $(seq 100); do timeout 5 pactl info >/dev/null 2>&1 && break; sleep 0.1; done
timeout 5 pactl info >/dev/null 2>&1 || { echo "cost: the sound server did not start"; tail "$tmp/pulse.log"; exit 1; }
pulse=$(child_of "$pulse_timeout")

# --- the level-8 game the battles continue (L at the menu) ---
# shellcheck source=bench/level8_save.sh
. "$(dirname "${BASH_SOURCE[0]}")/level8_save.sh"
level8_save "$tmp/BUDKEEPS.SAV"
fixed=(--seed 1 --time 12:00:00)
fresh_data() { rm -rf "$tmp/data"; mkdir "$tmp/data"; cp "$tmp/BUDKEEPS.SAV" "$tmp/data/"; }

# --- headless: the timeline the window runs follow, and the battle's speed ---
headless() {  # headless SCRIPT [options]: one run in a fresh data folder; its stderr
  printf '%b' "$1" >"$tmp/keys"
  shift
  fresh_data
  timeout 60 "$exe" --headless --data-dir "$tmp/data" --keys "$tmp/keys" "${fixed[@]}" "$@" 2>&1 >/dev/null
}
waits_at() { headless "$1" | sed -n 's/.*waiting for a key at \([0-9.]*\) s.*/\1/p' | head -1; }
t_intro=$(waits_at '')                  # the intro's last key wait
t_menu=$(waits_at 'key space\nkey space\n')  # the menu, after the second space redrew it
[[ -n "$t_intro" && -n "$t_menu" ]] || { echo "cost: the headless run did not reach the intro's and the menu's key waits"; exit 1; }
# The emulated time from the L key to the first sound of the level's banner:
# the window takes as long before it programs the speaker.
headless 'key space\nkey space\nkey l\nat 14 end\n' --wav "$tmp/ref.wav" >/dev/null
banner=$(probe wav-onset "$tmp/ref.wav" "$t_menu")
sound_after_key_ms=$(awk -v a="$banner" -v m="$t_menu" 'BEGIN { printf "%.1f", (a - m) * 1000 }')

# Emulated seconds per wall second from the difference of a short and a long
# run (start-up, intro and level start cancel out): the battle runs from
# about 17.5 s of emulated time to 91 s.
short=20 long=85 runs=7
wall_ms() {  # wall_ms SECONDS: one run to that emulated time, in ms
  printf 'key space\nkey l\nat %s end\n' "$1" >"$tmp/keys"
  fresh_data
  local a b
  a=$(now_ns)
  timeout 60 "$exe" --headless --data-dir "$tmp/data" --keys "$tmp/keys" "${fixed[@]}" >/dev/null 2>&1 || echo "failed"
  b=$(now_ns)
  awk -v n=$((b - a)) 'BEGIN { printf "%.2f", n / 1e6 }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
: >"$tmp/short.ms"; : >"$tmp/long.ms"
for _ in $(seq "$runs"); do
  wall_ms "$short" >>"$tmp/short.ms"; echo >>"$tmp/short.ms"
  wall_ms "$long" >>"$tmp/long.ms"; echo >>"$tmp/long.ms"
done
if grep -q failed "$tmp/short.ms" "$tmp/long.ms"; then
  notes+=("headless: a run failed")
else
  ms_short=$(grep . "$tmp/short.ms" | median) ms_long=$(grep . "$tmp/long.ms" | median)
  R[headless]=$(awk -v s="$ms_short" -v l="$ms_long" -v d=$((long - short)) \
    'BEGIN { if (l > s) printf "%.0f", d * 1000 / (l - s); else print "?" }')
  notes+=("headless: median of $runs runs: ${ms_short} ms to ${short} s of emulated time, ${ms_long} ms to ${long} s; the battle from ${short} to ${long} s at ${R[headless]}x real time")
fi

# --- the window ---
# start_game NAME AUDIODRIVER: the game in the window; sets game_pid, wid,
# and appends the first picture's time to first.ms.
start_game() {
  local name=$1 audio=$2 t0 shown lit first
  fresh_data
  rm -f "$tmp/ready"
  probe window "$tmp/ready" 15 >"$tmp/$name.first" 2>"$tmp/$name.probe" &
  local probe_pid=$!
  for _ in $(seq 200); do [[ -e "$tmp/ready" ]] && break; sleep 0.02; done
  t0=$(now_ns)
  (cd "$tmp/data" && SDL_AUDIODRIVER=$audio exec "$exe" --scale 2 --data-dir "$tmp/data" "${fixed[@]}" \
     >"$tmp/$name.out" 2>"$tmp/$name.err" </dev/null) &
  game_pid=$!
  wait "$probe_pid"
  read -r shown lit first wid <"$tmp/$name.first" || { wid=; return 1; }
  game_first=$first
  awk -v a="$t0" -v s="$shown" -v l="$lit" -v f="$first" 'BEGIN {
    printf "%.1f %.1f %.1f\n", (s - a) / 1e6, (l - a) / 1e6, (f - a) / 1e6 }' >>"$tmp/first.ms"
  timeout 5 xdotool windowfocus --sync "$wid" 2>/dev/null
}
stop_game() {
  [[ -n "$game_pid" ]] || return
  kill -TERM "$game_pid" 2>/dev/null
  for _ in $(seq 50); do alive || break; sleep 0.1; done
  kill -9 "$game_pid" 2>/dev/null
  wait "$game_pid" 2>/dev/null
  game_pid=
}
key() { timeout 5 xdotool key "$@" 2>/dev/null; }

# listen NAME: the sink's monitor to probe.py's onset finder; sets rec_pid.
# A small fragment, so that what the sink plays reaches us at once (and the
# sink renders no more than that ahead).
listen() {
  mkfifo "$tmp/$1.fifo"
  probe onsets 48000 <"$tmp/$1.fifo" >"$tmp/$1.onsets" &
  pids+=($!)
  timeout 60 parec -d rec.monitor --format=s16le --rate=48000 --channels=1 --raw --latency-msec=5 \
    >"$tmp/$1.fifo" 2>"$tmp/$1.parec" &
  rec_pid=$!
  pids+=("$rec_pid")
  for _ in $(seq 50); do
    [[ -n "$(timeout 5 pactl list short source-outputs 2>/dev/null)" ]] && break
    sleep 0.1
  done
  sleep 0.3
}
# latency NAME: L at the menu; the delay from the speaker change to the first
# sound at the sink, in ms, into R[NAME].
latency() {
  local name=$1 pressed onset
  listen "$name"
  # Pressed from an X connection made beforehand: the press's own moment.
  pressed=$(probe key l)
  [[ -n "$pressed" ]] || pressed=$(now_ns)
  l_at=$pressed
  sleep 1.5
  kill "$rec_pid" 2>/dev/null
  sleep 0.2
  onset=$(awk -v k="$pressed" '$1 >= k { print; exit }' "$tmp/$name.onsets")
  if [[ -z "$onset" ]]; then
    R[$name]="none"
    notes+=("$name: no sound at the sink within 1.5 s of the key")
    return
  fi
  R[$name]=$(awk -v o="$onset" -v k="$pressed" -v d="$sound_after_key_ms" 'BEGIN { printf "%.1f", (o - k) / 1e6 - d }')
  notes+=("$name: the first sound reached the sink $(awk -v o="$onset" -v k="$pressed" 'BEGIN { printf "%.1f", (o - k) / 1e6 }') ms after the key was pressed")
}
# The panel's grey divider at x = 479 is there in a battle only.
in_battle() {
  local c
  c=$(timeout 10 import -window "$wid" -crop 1x1+958+300 txt:- 2>/dev/null | tail -1)
  [[ "$c" == *"#AAAAAA"* || "$c" == *"170,170,170"* ]]
}

# window_run NAME AUDIODRIVER: the intro, L into the battle, Q back to the
# menu, as a player with the keyboard; each span's CPU into R[...].
window_run() {
  local name=$1 audio=$2 l_at q_at
  if ! start_game "$name" "$audio"; then
    notes+=("$name: no picture in the window: $(tail -1 "$tmp/$name.probe") $(tail -1 "$tmp/$name.err")")
    stop_game
    return
  fi
  # The intro, from its first picture to just before it waits for a key.
  read -r R[$name.intro] R[$name.intro.x] R[$name.intro.pa] < <(span "$(awk -v t="$t_intro" 'BEGIN { printf "%.1f", t - 0.4 }')" "$game_pid" "$xvfb" "$pulse")
  # Keys the intro gets before it waits are thrown away: a second space
  # only redraws the menu.
  sleep_until "$(at_s "$game_first" "$(awk -v t="$t_intro" 'BEGIN { print t + 0.4 }')")"
  key space
  sleep 0.5
  key space
  sleep 0.5
  R[$name.rss.menu]=$(mem_mb "$game_pid" VmRSS)
  if [[ $audio == pulseaudio ]]; then
    latency "$name.latency"
  else
    l_at=$(now_ns)
    key l
  fi
  # The level start: the banner, the falling sky, the shield, five plants.
  sleep_until "$(at_s "$l_at" 9)"
  alive || { notes+=("$name: the game ended at the level start: $(tail -1 "$tmp/$name.err")"); return; }
  local threads_before
  threads_before=$(thread_snap "$game_pid")
  read -r R[$name.battle] R[$name.battle.x] R[$name.battle.pa] < <(span 15 "$game_pid" "$xvfb" "$pulse")
  R[$name.battle.threads]=$(thread_split "$threads_before" "$(thread_snap "$game_pid")" 15 "${R[$name.battle]}")
  R[$name.rss.battle]=$(mem_mb "$game_pid" VmRSS)
  in_battle || notes+=("$name: the screen did not show a battle at the end of its span: its figure is not one")
  timeout 10 import -window "$wid" "$tmp/$name.battle.png" 2>/dev/null
  # Quit the battle; a name for the high-score list; back to the menu.
  key q
  q_at=$(now_ns)
  sleep_until "$(at_s "$q_at" 1.6)"
  key b
  sleep 0.3
  key Return
  sleep 0.7
  key space
  sleep 1.5
  threads_before=$(thread_snap "$game_pid")
  read -r R[$name.menu] R[$name.menu.x] R[$name.menu.pa] < <(span 15 "$game_pid" "$xvfb" "$pulse")
  R[$name.menu.threads]=$(thread_split "$threads_before" "$(thread_snap "$game_pid")" 15 "${R[$name.menu]}")
  timeout 10 import -window "$wid" "$tmp/$name.menu.png" 2>/dev/null
  R[$name.rss.peak]=$(mem_mb "$game_pid" VmHWM)
  # The device has rested through the menu's silence: the first sound after it.
  [[ $audio == pulseaudio ]] && latency "$name.rested"
  alive || notes+=("$name: the game ended early: $(tail -1 "$tmp/$name.err")")
  stop_game
}

: >"$tmp/first.ms"
window_run dummy dummy
window_run pulse pulseaudio
# More starts, for the first picture's spread.
for i in 1 2 3; do
  start_game "start$i" dummy || notes+=("start$i: no picture: $(tail -1 "$tmp/start$i.probe")")
  stop_game
done

# --- DOSBox, the DOS program's usual home, when it is there ---
dosbox_cpu() {  # dosbox_cpu NAME [conf]: % of a core busy-looping at that speed
  local name=$1 conf=${2:-} dpid
  mkdir -p "$tmp/$name/home" "$tmp/$name/c"
  printf '\xeb\xfe' >"$tmp/$name/c/LOOP.COM"   # jmp $
  local args=()
  [[ -n "$conf" ]] && { printf '%b' "$conf" >"$tmp/$name/dosbox.conf"; args=(-conf "$tmp/$name/dosbox.conf"); }
  # DOSBox 0.74 through sdl12-compat fails now and then at start with
  # "Couldn't open X11 display" while the server is there: start it again.
  for _ in 1 2 3 4 5; do
    (HOME=$tmp/$name/home SDL_AUDIODRIVER=dummy exec timeout 60 dosbox "${args[@]}" "$tmp/$name/c/LOOP.COM" \
       >"$tmp/$name/out" 2>&1 </dev/null) &
    pids+=($!)
    dpid=$(child_of "$!")
    sleep 3
    [[ -n "$dpid" ]] && kill -0 "$dpid" 2>/dev/null && break
    dpid=
  done
  [[ -n "$dpid" ]] || return
  span 10 "$dpid"
  kill "$dpid" 2>/dev/null
}
if command -v dosbox >/dev/null 2>&1; then
  R[dosbox.default]=$(dosbox_cpu dosbox-default)
  R[dosbox.20000]=$(dosbox_cpu dosbox-20000 '[cpu]\ncycles=20000\n')
fi

# --- the table ---
first_med=$(awk '{ print $3 }' "$tmp/first.ms" | median)
first_range=$(awk '{ print $3 }' "$tmp/first.ms" | sort -g | awk 'NR == 1 { a = $1 } { b = $1 } END { print a "-" b }')
shown_med=$(awk '{ print $1 }' "$tmp/first.ms" | median)
[[ -s "$tmp/first.ms" ]] && R[first]=$first_med
# VmHWM has been seen below an earlier VmRSS: the peak is the larger.
peak=
for k in dummy.rss.menu dummy.rss.battle dummy.rss.peak pulse.rss.menu pulse.rss.battle pulse.rss.peak; do
  [[ -n "${R[$k]:-}" ]] && peak=$(awk -v a="${peak:-0}" -v b="${R[$k]}" 'BEGIN { print (b > a) ? b : a }')
done
R[rss]=${peak:-}

have_dosbox=
[[ -n "${R[dosbox.default]:-}${R[dosbox.20000]:-}" ]] && have_dosbox=1
# vs KEY: the figure over DOSBox's, at its default cycles / at 20000
vs() {
  [[ -n "$have_dosbox" ]] || { echo "-"; return; }
  local a b
  a=$(awk -v p="${R[$1]:-}" -v d="${R[dosbox.default]:-}" 'BEGIN { if (p == "" || d + 0 == 0) print "?"; else printf "%.2f", p / d }')
  b=$(awk -v p="${R[$1]:-}" -v d="${R[dosbox.20000]:-}" 'BEGIN { if (p == "" || d + 0 == 0) print "?"; else printf "%.2f", p / d }')
  echo "$a / $b"
}
# row FIGURE KEY UNIT OP GOAL [vs]: one line of the table; OP is le or ge
met_count=0 row_count=0
row() {
  local v=${R[$2]:-} verdict goal ratio=
  if [[ -z "$v" || "$v" == none || "$v" == "?" ]]; then
    verdict="not measured"
    v=-
  else
    verdict=$(awk -v v="$v" -v g="$5" -v op="$4" 'BEGIN {
      ok = (op == "le") ? (v <= g) : (v >= g); print ok ? "yes" : "NO" }')
    [[ $verdict == yes ]] && met_count=$((met_count + 1))
    v="$v $3"
  fi
  row_count=$((row_count + 1))
  if [[ $4 == le ]]; then goal="<= $5 $3"; else goal=">= $5 $3"; fi
  [[ ${6:-} == vs ]] && ratio=$(vs "$2")
  printf '%-56s %10s %11s  %-12s %s\n' "$1" "$v" "$goal" "$verdict" "$ratio"
}
echo
echo "Budkeep's cost: $exe"
echo "machine: $(nproc) cores, load $load_start at the start, $(load) at the end; $((SECONDS - started)) s"
printf '%-56s %10s %11s  %-12s %s\n' "figure" "measured" "goal" "met" "port/DOSBox (default / cycles=20000)"
row "window battle, 2x, level 8, Xvfb, SDL dummy audio" dummy.battle % le 1 vs
row "window battle, the same through a PulseAudio null sink" pulse.battle % le 1.5 vs
row "window menu, silent, audio device open (dummy)" dummy.menu % le 0.1 vs
row "window menu, silent, audio device open (PulseAudio)" pulse.menu % le 0.1 vs
row "intro in the window (dummy)" dummy.intro % le 1.5 vs
row "intro in the window (PulseAudio)" pulse.intro % le 1.5 vs
row "headless level-8 battle, emulated s per wall s" headless x ge 2000
row "speaker change to sound at the sink (device open)" pulse.latency ms le 25
row "start to first frame in the window (median)" first ms le 100
row "resident memory in the window (peak)" rss MB le 20
if [[ -n "$have_dosbox" ]]; then
  printf '%-56s %10s\n' "DOSBox busy loop (jmp \$), default cycles, same X server" "${R[dosbox.default]:--} %" \
    "DOSBox busy loop (jmp \$), cycles=20000" "${R[dosbox.20000]:--} %"
else
  printf '%-56s %10s\n' "DOSBox busy loop (jmp \$)" "not installed"
fi
echo "$met_count of $row_count goals met"
echo
echo "CPU: the game process (all its threads, from /proc) over 15 s (the intro: ${t_intro%.*} s from its first picture), in % of one core."
for k in dummy.battle pulse.battle dummy.menu pulse.menu; do
  echo "the game's threads, ${k/./ run, }: ${R[$k.threads]:-?}"
done
echo "X server in the same spans: battle ${R[dummy.battle.x]:-?} / ${R[pulse.battle.x]:-?} %, menu ${R[dummy.menu.x]:-?} / ${R[pulse.menu.x]:-?} %, intro ${R[dummy.intro.x]:-?} / ${R[pulse.intro.x]:-?} % (dummy / PulseAudio run)"
echo "sound server in the PulseAudio run: battle ${R[pulse.battle.pa]:-?} %, menu ${R[pulse.menu.pa]:-?} %, intro ${R[pulse.intro.pa]:-?} %"
echo "resident memory (VmRSS): menu ${R[dummy.rss.menu]:-?} / ${R[pulse.rss.menu]:-?} MB, battle ${R[dummy.rss.battle]:-?} / ${R[pulse.rss.battle]:-?} MB; peak (VmHWM) ${R[dummy.rss.peak]:-?} / ${R[pulse.rss.peak]:-?} MB (dummy / PulseAudio run; MB = 10^6 bytes)"
echo "first frame: from exec to the window on the screen (still black) ${shown_med:-?} ms, to its first text ${first_med:-?} ms: median of $(grep -c . "$tmp/first.ms") starts (${first_range} ms), the window read every millisecond"
echo "latency: from the key's press (XTEST) to the first sound at the null sink's monitor, less the ${sound_after_key_ms} ms the program runs after the key before its first tone: X and SDL's events, the pacing, the stream's take and PulseAudio's buffers (the monitor read with 5 ms fragments); after the stream rested (corked) through the menu: ${R[pulse.rested]:-?} ms"
for n in "${notes[@]}"; do echo "$n"; done
