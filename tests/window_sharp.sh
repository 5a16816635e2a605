#!/usr/bin/env bash
# The window's sharp filter on a virtual X server: a 1920x1055 window (the
# settings file's filter = sharp) holds the intro's still picture as the
# headless run's screenshot of the same moment, made 3 times larger with
# whole pixels and taken to 1406x1055 by one bilinear step, centred: along
# every row and column at most one blended pixel where two colours meet.
# Then the window resized by hand: the settings file keeps the largest whole
# scale it holds, and the rest of the file as it was.
# Usage: window_sharp.sh path/to/budkeep path/to/wm_close (exit 77: a tool
# is missing).
set -u

exe=${1:?usage: window_sharp.sh path/to/budkeep path/to/wm_close}
wm_close=${2:?usage: window_sharp.sh path/to/budkeep path/to/wm_close}
. "$(dirname "$0")/x_session.sh"
need_tools Xvfb xdotool import convert python3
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
trap 'exit 1' INT TERM

fail() {
  echo "FAIL: $*"
  for f in out err; do
    [[ -s "$tmp/$f" ]] && { echo "--- game std$f:"; tail -20 "$tmp/$f"; echo; }
  done
  exit 1
}

# Room for a 2000x1500 window.
start_xvfb "$tmp" 2560x1600x24 || fail "Xvfb did not start"
mkdir -p "$tmp/data" "$tmp/home"
export HOME=$tmp/home

# The intro waits for a key from 9.6 s on, its picture still.
run=(--seed 1 --time 12:00:00 --data-dir "$tmp/data")
timeout 60 "$exe" --headless "${run[@]}" --max-time 11 --screenshot "$tmp/ref.png" >/dev/null 2>&1 </dev/null ||
  fail "the headless run failed"

conf=$'# mine\nfilter = sharp\n\n# loud enough\nvolume = 70'
printf '%s\n' "$conf" >"$tmp/budkeep.conf"
(cd "$tmp/data" && SDL_AUDIODRIVER=dummy exec "$exe" "${run[@]}" --config "$tmp/budkeep.conf" --max-time 60 \
   >"$tmp/out" 2>"$tmp/err" </dev/null) &
game_pid=$!
t0=$SECONDS
wid=$(timeout 20 xdotool search --sync --name '^Budkeep' 2>/dev/null | head -1)
[[ -n "$wid" ]] || fail "no window named Budkeep within 20 s"
xdotool windowsize --sync "$wid" 1920 1055 2>/dev/null || fail "xdotool could not resize the window"
xdotool windowmove --sync "$wid" 0 0 2>/dev/null || fail "xdotool could not move the window"

# Once the key wait's picture stands (a second apart, the same).
still=
for _ in $(seq 30); do
  sleep 1
  import -window "$wid" "$tmp/a.png" 2>/dev/null && sleep 0.5 && import -window "$wid" "$tmp/b.png" 2>/dev/null ||
    fail "import could not grab the window"
  [[ $(compare -metric AE "$tmp/a.png" "$tmp/b.png" null: 2>&1 | awk '{ print int($1) }') == 0 ]] &&
    ((SECONDS - t0 >= 10)) && { still=1; break; }
done
[[ -n "$still" ]] || fail "the picture never stood still"
[[ $(cat "$tmp/budkeep.conf") == "$conf" ]] ||
  fail "the window opened, or resized within its scale, and changed the settings file: $(cat "$tmp/budkeep.conf")"

convert "$tmp/b.png" -depth 8 "rgb:$tmp/win.rgb" && convert "$tmp/ref.png" -depth 8 "rgb:$tmp/ref.rgb" ||
  fail "convert could not read the pictures"
read -r ref_w ref_h < <(identify -format '%w %h\n' "$tmp/ref.png")
read -r win_w win_h < <(identify -format '%w %h\n' "$tmp/b.png")
python3 - "$tmp/win.rgb" "$win_w" "$win_h" "$tmp/ref.rgb" "$ref_w" "$ref_h" <<'EOF' || fail "the sharp picture is not right"
import sys

win_path, ww, wh, ref_path, rw, rh = sys.argv[1], *map(int, sys.argv[2:4]), sys.argv[4], *map(int, sys.argv[5:7])
win, ref = open(win_path, "rb").read(), open(ref_path, "rb").read()
if (ww, wh) != (1920, 1055):
    sys.exit(f"the window is {ww}x{wh}, not 1920x1055")
px = lambda buf, w, x, y: tuple(buf[3 * (y * w + x):3 * (y * w + x) + 3])

# The largest 4:3 frame, the height's, centred.
dh, dw = wh, wh * 4 // 3
dx = (ww - dw) // 2

def taps(n, src):
    # Each destination pixel's two enlarged pixels and the second's weight,
    # the enlarged picture k whole pixels a source pixel.
    k = -(-n // src)
    big = src * k
    out = []
    for i in range(n):
        u = min(max((i + 0.5) * big / n - 0.5, 0.0), big - 1.0)
        j = min(int(u), big - 2)
        out.append((j // k, (j + 1) // k, u - j))
    return out

cols, rows = taps(dw, rw), taps(dh, rh)
bad = 0
for y in range(wh):
    for x in list(range(0, dx)) + list(range(dx + dw, ww)):
        if px(win, ww, x, y) != (0, 0, 0):
            sys.exit(f"the bar at {x},{y} is not black")
for y in range(dh):
    a, b, fy = rows[y]
    for x in range(dw):
        c, d, fx = cols[x]
        got = px(win, ww, dx + x, y)
        for ch in range(3):
            top = ref[3 * (a * rw + c) + ch] * (1 - fx) + ref[3 * (a * rw + d) + ch] * fx
            bottom = ref[3 * (b * rw + c) + ch] * (1 - fx) + ref[3 * (b * rw + d) + ch] * fx
            if abs(got[ch] - (top * (1 - fy) + bottom * fy)) > 3:
                bad += 1
                if bad <= 5:
                    print(f"at {dx + x},{y}: {got}, not what the headless picture's pixels blend to")
                break
if bad:
    sys.exit(f"{bad} pixels differ from the headless picture, enlarged and blended")

# Where two colours of the headless picture meet, one blended pixel at most:
# along every row the source rows do not blend in, down every such column.
colours = {px(ref, rw, x, y) for y in range(rh) for x in range(rw)}
def widest(line):
    widest, run = 0, 0
    for p in line:
        run = 0 if p in colours else run + 1
        widest = max(widest, run)
    return widest
for y in range(dh):
    if rows[y][0] == rows[y][1] or rows[y][2] < 1e-9:
        w = widest(px(win, ww, dx + x, y) for x in range(dw))
        if w > 1:
            sys.exit(f"row {y}: {w} blended pixels in a row")
for x in range(dw):
    if cols[x][0] == cols[x][1] or cols[x][2] < 1e-9:
        w = widest(px(win, ww, dx + x, y) for y in range(dh))
        if w > 1:
            sys.exit(f"column {dx + x}: {w} blended pixels in a row")
print(f"ok: {dw}x{dh} at {dx},0, the headless picture enlarged and blended, one blended pixel an edge")
EOF

# --- the scale kept: a new last line, then that line changed in place ---
kept() { grep -qx "scale = $1" "$tmp/budkeep.conf"; }
for size in "1000 700 1" "2000 1500 3"; do
  read -r w h want <<<"$size"
  xdotool windowsize --sync "$wid" "$w" "$h" 2>/dev/null || fail "xdotool could not resize the window"
  wait_for 5 "scale = $want in the settings file after resizing to ${w}x$h" kept "$want"
  [[ $(cat "$tmp/budkeep.conf") == "$conf"$'\nscale = '"$want" ]] ||
    fail "the settings file after resizing to ${w}x$h: $(cat "$tmp/budkeep.conf")"
done
echo "ok: a window resized by hand keeps its scale, the rest of the settings file kept"
"$wm_close" "$wid" || fail "could not send the close request"
ended "closing the window" 10
