#!/usr/bin/env bash
# How long a resume takes: an hour of scripted play (new games, aiming and
# firing, bombs) recorded as a journal, then resumed headless; the wall time of
# each, over a few runs.
#
#   bench/resume.sh path/to/budkeep [minutes] [runs]
set -euo pipefail
exe=$(realpath "${1:?usage: resume.sh path/to/budkeep [minutes] [runs]}")
minutes=${2:-60}
runs=${3:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/d"

# New games one after another, each aimed and fired at every 3 s (a bomb
# now and then) until it is lost; Enter past the end of each.
{
  echo "key space"
  for ((c = 0; c < minutes; c++)); do
    echo "key n"
    for ((k = 0; k < 60; k++)); do
      case $((k % 3)) in
        0) echo "after 3 key 7 7 5 9 9 9 5" ;;
        1) echo "after 3 key 3 3 b 5" ;;
        *) echo "after 3 key 8 5 4 4 5" ;;
      esac
    done
    echo "key enter"
  done
} >"$work/long.keys"

"$exe" --headless --keys "$work/long.keys" --data-dir "$work/d" --seed 7 --time 12:00:00 \
  --max-time $((minutes * 60)) 2>/dev/null
cp "$work/d/journal.keys" "$work/journal.keys"
last=$(grep '^at ' "$work/journal.keys" | tail -1 | cut -d' ' -f2)
lines=$(wc -l <"$work/journal.keys")
printf 'journal: %s s of emulated time, %s lines, %s bytes\n' "$last" "$lines" "$(wc -c <"$work/journal.keys")"

best=
for ((i = 1; i <= runs; i++)); do
  cp "$work/journal.keys" "$work/d/journal.keys"
  start=$(date +%s.%N)
  "$exe" --headless --resume --data-dir "$work/d" --screenshot "$work/r.png" 2>/dev/null
  end=$(date +%s.%N)
  s=$(echo "$end - $start" | bc -l)
  printf 'resume %d: %.3f s\n' "$i" "$s"
  if [[ -z $best ]] || (($(echo "$s < $best" | bc -l))); then best=$s; fi
done
printf 'best of %d: %.3f s for %s s of play (goal: under 2 s for an hour)\n' "$runs" "$best" "$last"
