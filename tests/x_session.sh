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

# start_xvfb DIR: a virtual X server of our own (it picks a free display and
# names it once it accepts clients); sets DISPLAY and xvfb_pid. The timeout
# keeps it from outliving the test however the test ends.
start_xvfb() {
  timeout 900 Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$1/display" >"$1/xvfb.log" 2>&1 &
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
