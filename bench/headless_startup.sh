#!/usr/bin/env bash
# Wall time of a headless run through start-up, the intro, the menu and quit.
# usage: bench/headless_startup.sh path/to/budkeep [runs]
set -euo pipefail
exe=$(realpath "${1:?path to budkeep}")
runs=${2:-20}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf 'key space\nkey q\n' > "$dir/keys.txt"
cd "$dir"
start=$(date +%s%N)
for _ in $(seq "$runs"); do
  "$exe" --headless --keys keys.txt --seed 1 --time 12:00:00 >/dev/null
done
end=$(date +%s%N)
echo "headless start-up, intro, menu, quit: $(( (end - start) / runs / 1000000 )) ms a run (mean of $runs)"
