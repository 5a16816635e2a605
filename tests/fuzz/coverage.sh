#!/usr/bin/env bash
# Line and region coverage of each reader by its fuzz target's corpus, from
# clang's source-based coverage (a build of the targets of its own):
#
#   bash tests/fuzz/coverage.sh [BUILD]     (BUILD defaults to build-fuzzcov)
#
# Each target runs over tests/fuzz/corpus/<target>/ once; the report covers
# the files that read its input and those its input drives.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build-fuzzcov}
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUDKEEP_FUZZ=ON -DBUDKEEP_TESTS=OFF -DCMAKE_CXX_FLAGS="-fprofile-instr-generate -fcoverage-mapping" >/dev/null
cmake --build "$build" --target fuzz_targets >/dev/null
tmp=$(mktemp -d "${TMPDIR:-/tmp}/budkeep-fuzzcov.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

declare -A files=(
  [script]="src/host/replay/script.cpp src/host/replay/recording.cpp"
  [options]="src/host/options.cpp src/host/config.cpp"
  [savegame]="src/records/savegame.cpp src/battle/battle.cpp src/battle/warheads.cpp src/battle/explosions.cpp
              src/battle/crops.cpp src/battle/pacing.cpp src/levels/levelstart.cpp src/levels/shop.cpp
              src/records/gameover.cpp src/records/scorelist.cpp src/shell/mouseinput.cpp src/shell/keys.cpp"
  [scorelist]="src/records/scorelist.cpp"
  [png]="src/host/output/png.cpp"
  [wav]="src/host/output/wav.cpp"
)
for t in script options savegame scorelist png wav; do
  srcs=()
  for f in ${files[$t]}; do [[ -f $root/$f ]] && srcs+=("$root/$f"); done
  mkdir -p "$tmp/$t"
  TMPDIR=$tmp/$t LLVM_PROFILE_FILE=$tmp/$t-%p.profraw "$build/fuzz_$t" -runs=0 -close_fd_mask=3 "$here/corpus/$t" \
    >/dev/null 2>&1
  llvm-profdata-14 merge -o "$tmp/$t.profdata" "$tmp/$t"-*.profraw
  echo "== fuzz_$t: $(find "$here/corpus/$t" -type f | wc -l) inputs"
  llvm-cov-14 report "$build/fuzz_$t" -instr-profile="$tmp/$t.profdata" "${srcs[@]}" |
    sed "s|$root/||" | awk 'NR > 2 && NF >= 10 && $1 !~ /^-/ {printf "  %-32s regions %7s  lines %7s\n", $1, $4, $10}'
done
