#!/usr/bin/env bash
# The recorded games beside this script, replayed headless and held against
# what they gave when their outputs were last taken: the final screen, the
# tone log and the game's two files, as NAME.expect describes them.
#
#   replay.sh path/to/budkeep [NAME...]                check (the `recordings` test)
#   replay.sh --rebaseline path/to/budkeep [NAME...]   take NAME.expect and NAME.png from replays
#   replay.sh --record path/to/budkeep NAME...         record NAME.rec again from NAME.keys
#
# NAME is a recording here (NAME.rec); none named means all of them. A replay
# starts from an empty data folder, or from a copy of NAME.data/ when there
# is one. A failed check names the recording and the output, and keeps the
# replays' outputs in a folder it names.
set -u

here=$(cd "$(dirname "$0")" && pwd)
mode=check
case ${1:-} in
  --rebaseline) mode=rebaseline; shift ;;
  --record) mode=record; shift ;;
esac
exe=${1:?usage: replay.sh [--rebaseline | --record] path/to/budkeep [NAME...]}
shift
[[ -x "$exe" ]] || { echo "replay.sh: $exe is not an executable"; exit 2; }
exe=$(realpath "$exe")

names=("$@")
if ((${#names[@]} == 0)); then
  [[ $mode == record ]] && { echo "replay.sh --record: name the recordings to record again"; exit 2; }
  for f in "$here"/*.rec; do names+=("$(basename "$f" .rec)"); done
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/budkeep-recordings.XXXXXX")
keep=
finish() { if [[ -n "$keep" ]]; then echo "the replays' outputs are kept in $tmp"; else rm -rf "$tmp"; fi; }
trap finish EXIT

# run NAME SCRIPT OUT [options]: the script headless into OUT/ (screen.png,
# tones, data/, stdout, stderr), from NAME's data folder; its exit status.
run() {
  local name=$1 script=$2 out=$3
  shift 3
  mkdir -p "$out/data"
  [[ -d "$here/$name.data" ]] && cp -R "$here/$name.data/." "$out/data/"
  timeout 120 "$exe" --headless --keys "$script" --data-dir "$out/data" --screenshot "$out/screen.png" \
    --tone-log "$out/tones" "$@" >"$out/stdout" 2>"$out/stderr" </dev/null
}

# describe NAME OUT: what NAME's replay gave, as NAME.expect holds it. One
# section an output: a line naming it, then, for the two files, their bytes
# twenty a row (a name of the list a row).
describe() {
  local name=$1 out=$2 f
  echo "# What replaying $name.rec headless gives; \`make rebaseline\` rewrites this file."
  echo "screen sha256 $(sha256sum <"$out/screen.png" | cut -d' ' -f1)"
  echo "tones $(wc -l <"$out/tones") changes, sha256 $(sha256sum <"$out/tones" | cut -d' ' -f1)"
  for f in BUDKEEPS.SAV BUDKEEPS.LST; do
    if [[ -f "$out/data/$f" ]]; then
      echo "$f $(stat -c %s "$out/data/$f") bytes"
      od -A x -t x1z -v -w20 "$out/data/$f" | sed 's/^/  /'
    else
      echo "$f missing"
    fi
  done
  # Anything else the run left in its data folder (a temporary file, say).
  for f in "$out/data"/* "$out/data"/.[!.]*; do
    [[ -e "$f" ]] || continue
    # (The journal of a replay, which ends from outside, is the run's own.)
    case ${f##*/} in BUDKEEPS.SAV | BUDKEEPS.LST | journal.keys) ;; *) echo "${f##*/} left in the data folder" ;; esac
  done
}

# section FILE KEY: the section of an expect file that starts with KEY.
section() {
  awk -v k="$2" '/^[^ ]/ { on = ($1 == k) } on' "$1"
}

what() {  # the words for an output in a message
  case $1 in
    screen) echo "the final screen" ;;
    tones) echo "the tone log" ;;
    *) echo "$1" ;;
  esac
}

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
  keep=1
}

# replay NAME: the recording played into $tmp/NAME/; false, with a message,
# when it could not be played or went another way than when it was recorded.
replay() {
  local name=$1 out=$tmp/$1 status
  if [[ ! -f "$here/$name.rec" ]]; then
    fail "$name: there is no recording $name.rec"
    return 1
  fi
  run "$name" "$here/$name.rec" "$out"
  status=$?
  case $status in
    0) return 0 ;;
    4) fail "$name: the replay went another way than the recording ($(grep -m1 'went another way' "$out/stderr"))" ;;
    124) fail "$name: the replay did not end within 120 s" ;;
    *) fail "$name: the replay ended with exit status $status: $(tail -3 "$out/stderr")" ;;
  esac
  return 1
}

check() {
  local name=$1 out=$tmp/$1 expect=$here/$1.expect key n bad=
  replay "$name" || return
  if [[ ! -f "$expect" ]]; then
    fail "$name: there is no $name.expect (make rebaseline takes it)"
    return
  fi
  describe "$name" "$out" >"$out/$name.expect"
  for key in $( (awk '/^[^ #]/ { print $1 }' "$expect"; awk '/^[^ #]/ { print $1 }' "$out/$name.expect") | awk '!seen[$0]++'); do
    cmp -s <(section "$expect" "$key") <(section "$out/$name.expect" "$key") && continue
    bad=1
    case $key in
      screen)
        n=
        command -v compare >/dev/null 2>&1 &&
          n=", $(compare -metric AE "$here/$name.png" "$out/screen.png" null: 2>&1 | awk '{ print int($1) }') pixels differ"
        fail "$name: $(what screen) differs from $name.png (the replay's: $out/screen.png$n)" ;;
      tones) fail "$name: $(what tones) differs (the replay's: $out/tones)" ;;
      *) fail "$name: $key differs (the replay's: $out/data/$key)" ;;
    esac
  done
  if [[ -n "$bad" ]]; then
    diff -u "$expect" "$out/$name.expect" | sed 's/^/    /'
  elif [[ $(sha256sum 2>/dev/null <"$here/$name.png" | cut -d' ' -f1) != $(section "$expect" screen | awk '{ print $3 }') ]]; then
    # The picture kept for people to look at is the one the hash names.
    fail "$name: $name.png is not the screen $name.expect names (make rebaseline)"
  else
    echo "ok: $name"
  fi
}

rebaseline() {
  local name=$1 out=$tmp/$1
  if ! replay "$name"; then
    echo "    $name.rec needs recording again: tests/recordings/README.md says how"
    return
  fi
  describe "$name" "$out" >"$out/$name.expect"
  if cmp -s "$out/$name.expect" "$here/$name.expect" 2>/dev/null && cmp -s "$out/screen.png" "$here/$name.png"; then
    echo "unchanged: $name"
    return
  fi
  [[ -f "$here/$name.expect" ]] && diff -u "$here/$name.expect" "$out/$name.expect" | sed 's/^/    /'
  cp "$out/$name.expect" "$here/$name.expect"
  cp "$out/screen.png" "$here/$name.png"
  echo "rewritten: $name.expect and $name.png"
}

record() {
  local name=$1 out=$tmp/$1 status
  if [[ ! -f "$here/$name.keys" ]]; then
    fail "$name: there is no key script $name.keys to record it from (tests/recordings/README.md)"
    return
  fi
  # From inside the folder, so that the recording's first line names it bare.
  mkdir -p "$out"
  (cd "$out" && run "$name" "$here/$name.keys" "$out" --record "$name.rec")
  status=$?
  if ((status != 0)); then
    fail "$name: recording $name.keys ended with exit status $status: $(tail -3 "$out/stderr")"
    return
  fi
  cp "$out/$name.rec" "$here/$name.rec"
  echo "recorded: $name.rec ($(stat -c %s "$here/$name.rec") bytes); make rebaseline takes its outputs"
}

for name in "${names[@]}"; do
  name=${name%.rec}
  "$mode" "$name"
done
((failures == 0))
