# What the window tests share; sourced, not run.

# Exit 77 (skipped) unless every named tool is installed.
need_tools() {
  local tool
  for tool; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "skipped: $tool is not installed"
      exit 77
    fi
  done
}

# start_xvfb DIR [WxHxD]: a virtual X server of our own (it picks a free
# display and names it once it accepts clients), 1280x1024x24 unless told;
# sets DISPLAY and xvfb_pid. The timeout keeps it from outliving the test
# however the test ends.
start_xvfb() {
  timeout 900 Xvfb -displayfd 3 -screen 0 "${2:-1280x1024x24}" -nolisten tcp 3>"$1/display" >"$1/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [[ -s "$1/display" ]] && break
    sleep 0.1
  done
  [[ -s "$1/display" ]] || { cat "$1/xvfb.log"; return 1; }
  export DISPLAY=":$(head -1 "$1/display")"
  # A desktop session around us must not take the window elsewhere.
  unset WAYLAND_DISPLAY SDL_VIDEODRIVER
}

# Whether the game ($game_pid) runs: until we reap it, an ended game is a
# zombie that kill -0 still finds.
alive() {
  local state
  state=$(awk '{ print $3 }' "/proc/$game_pid/stat" 2>/dev/null) || return 1
  [[ -n "$state" && "$state" != Z ]]
}

# --- a game being recorded in the window: the caller sets rec (the
# recording), wid (the window), game_pid, and a fail function.

# Until "$@" succeeds, at most $1 seconds, while the game runs.
wait_for() {
  local secs=$1 what=$2
  shift 2
  local deadline=$((SECONDS + secs))
  until "$@"; do
    alive || fail "the game ended while waiting for $what"
    ((SECONDS < deadline)) || fail "no $what within $secs s"
    sleep 0.2
  done
}

# still SINCE N: the last N check lines, all from SINCE seconds of emulated
# time on, hold one change count: the screen has stood for N-1 seconds. A
# key wait stands; no delay between the game's screens stands 2 s.
still() {
  awk -v since="$1" -v want="$2" '
    $1 == "at" && $3 == "check" && $2 + 0 >= since + 0 { if ($4 == n) c++; else { n = $4; c = 1 } }
    END { exit !(c >= want) }' "$rec"
}
inputs() { grep -c -E '^at [0-9.]+ (key|down|up|mouse)( |$)' "$rec"; }
more_inputs() { (($(inputs) > $1)); }
# The emulated moment of the last input line.
last_input() { grep -E '^at [0-9.]+ (key|down|up|mouse)( |$)' "$rec" | tail -1 | awk '{ print $2 }'; }
captured() { [[ $(xdotool getwindowname "$wid" 2>/dev/null) == *captured* ]]; }

# press KEY: a key the game is known to wait for; returns once the
# recording holds it, and sets since to its moment.
since=0
press() {
  local n
  n=$(inputs)
  xdotool key "$1" 2>/dev/null
  wait_for 5 "key $1 in the recording" more_inputs "$n"
  since=$(last_input)
}

# ended WHAT [SECONDS]: the game ($game_pid) must end within SECONDS (5),
# with status 0; it is reaped.
ended() {
  local i
  for ((i = 0; i < ${2:-5} * 10; ++i)); do alive || break; sleep 0.1; done
  alive && fail "$1: still running ${2:-5} s later"
  wait "$game_pid"
  local status=$?
  game_pid=
  ((status == 0)) || fail "$1: exit status $status, expected 0"
}
