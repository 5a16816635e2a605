#!/usr/bin/env bash
# Runs the fuzz targets that cmake/fuzz.cmake builds (fuzz_<target> in BUILD).
#
#   run.sh check SECONDS BUILD TARGET...   each target over its whole corpus, then
#                                          SECONDS of fuzzing beyond it; nothing
#                                          is written into the source tree (ctest)
#   run.sh fuzz SECONDS BUILD [TARGET...]  every target (or those named) for SECONDS,
#                                          all at once; new inputs that reach code
#                                          (edges) the corpus does not are merged
#                                          into tests/fuzz/corpus/<target>/ (make fuzz)
#
# FUZZ_FORK=N runs N processes per target in `fuzz` mode (libFuzzer's -fork).
# A crash, a hang, a sanitizer report or a failed check stops its target:
# the input is kept as BUILD/fuzz-artifacts/<target>-crash-<sha1> (or
# -timeout-, -leak-, -oom-), the end of the log is shown, and the status is 1.
set -u

here=$(cd "$(dirname "$0")" && pwd)
mode=${1:?usage: run.sh check|fuzz SECONDS BUILD [TARGET...]}
seconds=${2:?seconds}
build=$(cd "${3:?build folder}" && pwd)
shift 3
targets=("$@")
((${#targets[@]})) || targets=(script options savegame scorelist png wav)

artifacts=$build/fuzz-artifacts
logs=$build/fuzz-logs
mkdir -p "$artifacts" "$logs"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/budkeep-fuzz-run.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
# The targets' scratch folders go in here too, and with it.
export TMPDIR=$tmp
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
# Reports with file and line, from the symbolizer of llvm-14.
[[ -z ${ASAN_SYMBOLIZER_PATH:-} && -x /usr/bin/llvm-symbolizer-14 ]] && export ASAN_SYMBOLIZER_PATH=/usr/bin/llvm-symbolizer-14

# The libFuzzer options of a target: how long an input may grow, its words.
options() {
  local t=$1 len
  case $t in
    script) len=20000 ;;  # a whole recorded game
    options) len=1024 ;;
    savegame) len=512 ;;
    scorelist) len=1024 ;;
    png) len=4096 ;;
    wav) len=8192 ;;
    *) echo "run.sh: no fuzz target '$t'" >&2; return 1 ;;
  esac
  echo "-max_len=$len -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=$artifacts/$t-"
  [[ -f $here/$t.dict ]] && echo "-dict=$here/$t.dict"
  # A recording of another version is warned of on stderr, an input at a
  # time; the reports still reach the log.
  [[ $t == script ]] && echo "-close_fd_mask=2"
  return 0
}

# What a log says: executions, their rate, and where a finding went.
summary() {
  local t=$1 log=$2 runs rate added
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | awk '{s += $2} END {print s + 0}')
  rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | tail -1 | awk '{print $2 + 0}')
  # -fork prints no final stats, only its running count: "#N: ... exec/s R ..."
  if grep -q '^#[0-9]*: cov:' "$log"; then
    runs=$(grep -o '^#[0-9]*: cov:' "$log" | tail -1 | tr -dc 0-9)
    rate=$(grep -o 'exec/s [0-9]*' "$log" | tail -1 | awk '{print $2}')
  fi
  added=$(grep -o 'MERGE-OUTER: [0-9]* new files' "$log" | tail -1 | awk '{print ", " $2 " merged in"}')
  printf 'fuzz_%-10s %10s runs, %6s/s, corpus %s inputs%s\n' "$t" "$runs" "$rate" \
    "$(find "$here/corpus/$t" -type f | wc -l)" "$added"
}

failed() {
  local t=$1 log=$2
  echo "fuzz_$t FAILED; the end of $log:"
  tail -n 40 "$log"
  grep -o "Test unit written to [^ ]*" "$log" | tail -1
}

check() {
  local t=$1 bin=$build/fuzz_$t log=$logs/$t.check.log opts start took
  opts=$(options "$t") || return 1
  [[ -x $bin ]] || { echo "run.sh: $bin is not built"; return 1; }
  mkdir -p "$tmp/$t"
  # Every corpus input first, alone: the regression inputs among them must pass.
  start=$(date +%s)
  # shellcheck disable=SC2086
  "$bin" $opts -runs=0 "$here/corpus/$t" >"$log" 2>&1 || { failed "$t" "$log"; return 1; }
  took=$(($(date +%s) - start))
  # Then fuzzing from it, new inputs into a scratch folder.
  # shellcheck disable=SC2086
  "$bin" $opts -max_total_time=$((took + seconds)) "$tmp/$t" "$here/corpus/$t" >>"$log" 2>&1 ||
    { failed "$t" "$log"; return 1; }
  summary "$t" "$log"
}

fuzz() {
  local t=$1 bin=$build/fuzz_$t log=$logs/$t.fuzz.log opts fork=()
  opts=$(options "$t") || return 1
  [[ -x $bin ]] || { echo "run.sh: $bin is not built"; return 1; }
  [[ ${FUZZ_FORK:-1} -gt 1 ]] && fork=(-fork="$FUZZ_FORK" -ignore_crashes=0)
  mkdir -p "$tmp/$t"
  # shellcheck disable=SC2086
  "$bin" $opts "${fork[@]}" -max_total_time="$seconds" "$tmp/$t" "$here/corpus/$t" >"$log" 2>&1 ||
    { failed "$t" "$log"; return 1; }
  # Only what reaches new code joins the kept corpus: new edges, not new
  # hit counts (those would let a battle's corpus grow by the thousand).
  # shellcheck disable=SC2086
  "$bin" $opts -merge=1 -use_counters=0 "$here/corpus/$t" "$tmp/$t" >>"$log" 2>&1 ||
    { failed "$t" "$log"; return 1; }
  summary "$t" "$log"
}

case $mode in
  check)
    status=0
    for t in "${targets[@]}"; do check "$t" || status=1; done
    exit $status ;;
  fuzz)
    echo "fuzzing ${targets[*]} for $seconds s each, all at once (logs in $logs)"
    pids=()
    for t in "${targets[@]}"; do fuzz "$t" & pids+=($!); done
    status=0
    for p in "${pids[@]}"; do wait "$p" || status=1; done
    exit $status ;;
  *)
    echo "run.sh: the mode is check or fuzz, not '$mode'" >&2
    exit 2 ;;
esac
