#!/usr/bin/env bash
# The Debian package as a player gets it: lintian, the desktop entry, the
# metainfo and the man page validated, its contents, the extracted game run
# headless with its files in a temporary XDG data folder, the bash
# completion, and `cmake --install` giving the same files.
#   package_test.sh <source dir> <build dir>
# The package is $BUDKEEP_DEB, or the budkeep_*.deb that `make deb` left in
# the source dir. Without a tool or a fresh package it skips (77), unless
# BUDKEEP_PACKAGE_TEST_REQUIRED is set: then that is a failure.
set -uo pipefail

src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)

skip() {
  if [[ -n ${BUDKEEP_PACKAGE_TEST_REQUIRED:-} ]]; then
    echo "FAIL: $*" >&2
    exit 1
  fi
  echo "SKIP: $*" >&2
  exit 77
}
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

for tool in lintian desktop-file-validate appstreamcli groff dpkg-deb cmake timeout; do
  command -v "$tool" >/dev/null || skip "$tool is missing (scripts/deps installs it)"
done

deb=${BUDKEEP_DEB:-}
if [[ -z $deb ]]; then
  deb=$(ls -t "$src"/budkeep_*_"$(dpkg --print-architecture)".deb 2>/dev/null | head -n 1)
fi
[[ -n $deb && -f $deb ]] || skip "no package; run make deb"
# A package older than the source it is made of tests yesterday's game.
newer=$(cd "$src" && find CMakeLists.txt cmake dist debian src tools -type f -newer "$deb" | head -n 3)
[[ -z $newer ]] || skip "$deb is older than $(echo $newer); run make deb"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
echo "package: $deb"

# --- lintian: no errors (warnings and overrides shown) ---
lintian --tag-display-limit 0 --display-info --show-overrides "$deb" >"$tmp/lintian.txt" 2>&1
cat "$tmp/lintian.txt"
grep -q '^E: ' "$tmp/lintian.txt" && fail "lintian reports errors"

# --- the runtime dependencies come from the binary ---
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libsdl2-2.0-0 libpng16-16 libc6; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done

# --- contents ---
root=$tmp/root
dpkg-deb -x "$deb" "$root"
expected=(
  usr/games/budkeep
  usr/share/man/man6/budkeep.6.gz
  usr/share/applications/budkeep.desktop
  usr/share/metainfo/invalid.budkeep.budkeep.metainfo.xml
  usr/share/bash-completion/completions/budkeep
  usr/share/doc/budkeep/copyright
  usr/share/doc/budkeep/changelog.Debian.gz
)
sizes=(16 32 48 64 128 256)
for s in "${sizes[@]}"; do
  expected+=("usr/share/icons/hicolor/${s}x${s}/apps/budkeep.png")
done
for f in "${expected[@]}"; do
  [[ -f $root/$f ]] || fail "the package lacks /$f"
done
[[ -x $root/usr/games/budkeep ]] || fail "/usr/games/budkeep is not executable"
# An icon of the wrong size is skipped or scaled by the desktop.
for s in "${sizes[@]}"; do
  f=$root/usr/share/icons/hicolor/${s}x${s}/apps/budkeep.png
  [[ -f $f ]] || continue
  magic=$(od -An -tx1 -N8 "$f" | tr -d ' \n')
  wh=$(od -An -tu1 -j16 -N8 "$f" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [[ $magic == 89504e470d0a1a0a && $wh == "$s $s" ]] || fail "icon ${s}x${s} is not a ${s}x${s} PNG ($magic, $wh)"
done
grep -q 'Dr\. *A\. V\. Hershey' "$root/usr/share/doc/budkeep/copyright" ||
  fail "the copyright file lacks the Hershey font notice"
grep -q 'public domain' "$root/usr/share/doc/budkeep/copyright" ||
  fail "the copyright file lacks the console fonts' notice"

# --- the desktop entry, the metainfo, the man page ---
desktop=$root/usr/share/applications/budkeep.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate"
grep -qx 'Exec=/usr/games/budkeep' "$desktop" || fail "the desktop entry does not start /usr/games/budkeep"
grep -qx 'Exec=/usr/games/budkeep --resume' "$desktop" || fail "the desktop entry's resume does not start /usr/games/budkeep"
grep -qx 'Categories=Game;ArcadeGame;' "$desktop" || fail "the desktop entry's categories"
grep -qx 'Terminal=false' "$desktop" || fail "the desktop entry opens a terminal"
appstreamcli validate --no-net "$root/usr/share/metainfo/invalid.budkeep.budkeep.metainfo.xml" ||
  fail "appstreamcli validate"
zcat "$root/usr/share/man/man6/budkeep.6.gz" >"$tmp/budkeep.6"
groff -man -ww -z "$tmp/budkeep.6" 2>"$tmp/groff.txt"
groff_status=$?
if [[ $groff_status -ne 0 || -s $tmp/groff.txt ]]; then
  cat "$tmp/groff.txt"
  fail "groff warns on the man page"
fi

# --- the extracted game: starts, shows the menu, plays a game to the
# high-score list, and keeps its files in the XDG data folder only ---
exe=$root/usr/games/budkeep
mkdir -p "$tmp/home" "$tmp/xdg" "$tmp/run"
cat >"$tmp/game.txt" <<EOF
shot intro.png
key space
shot menu.png
key n
# the game over, then the name for the list
key space
key p k g enter
key space
shot back.png
key q
EOF
(cd "$tmp/run" && HOME=$tmp/home XDG_DATA_HOME=$tmp/xdg timeout 60 "$exe" --headless \
  --keys "$tmp/game.txt" --shots "$tmp" --seed 1 --time 12:00:00 >"$tmp/out.txt" 2>"$tmp/err.txt")
status=$?
[[ $status -eq 0 ]] || { cat "$tmp/err.txt"; fail "the packaged game exited $status"; }
for shot in intro menu back; do
  [[ -s $tmp/$shot.png ]] || fail "no $shot screenshot"
done
cmp -s "$tmp/menu.png" "$tmp/back.png" || fail "the game did not come back to the same menu screen"
cmp -s "$tmp/intro.png" "$tmp/menu.png" && fail "the menu never replaced the intro"
list=$tmp/xdg/budkeep/BUDKEEPS.LST
if [[ -f $list ]]; then
  [[ $(stat -c %s "$list") -eq 240 ]] || fail "BUDKEEPS.LST is $(stat -c %s "$list") bytes, not 240"
  grep -q pkg "$list" || fail "the name typed is not in BUDKEEPS.LST"
else
  fail "no BUDKEEPS.LST in \$XDG_DATA_HOME/budkeep; files: $(cd "$tmp" && find xdg home run -mindepth 1 | tr '\n' ' ')"
fi
[[ -z $(ls -A "$tmp/home") ]] || fail "the game wrote into HOME: $(ls -A "$tmp/home")"
[[ -z $(ls -A "$tmp/run") ]] || fail "the game wrote into its working folder: $(ls -A "$tmp/run")"

# --- the completion: every option, the video modes ---
completion=$root/usr/share/bash-completion/completions/budkeep
complete_words() {
  bash -c 'source "$1"; shift; complete -p budkeep >/dev/null || exit 1
           COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _budkeep; echo "${COMPREPLY[*]}"' _ "$completion" "$@"
}
modes=$(complete_words budkeep --video '')
[[ $modes == "vga vga350 vga200 ega ega64 none" ]] || fail "--video completes to '$modes'"
options=$("$exe" --help | grep -o -- '^ *--[a-z-]*' | tr -d ' ' | sort)
offered=$(complete_words budkeep -- | tr ' ' '\n' | sort)
[[ $options == "$offered" ]] || fail "completion offers '$(echo $offered)', --help has '$(echo $options)'"
# ...and the man page describes every one of them.
for o in $options; do
  grep -qF -- "$(printf '%s' "$o" | sed 's/-/\\-/g')" "$tmp/budkeep.6" || fail "the man page lacks $o"
done

# --- cmake --install puts the same files in place (the package adds its docs) ---
# The build's install manifest is `make uninstall`'s list: it must keep
# naming the player's own install, not this staging folder's /usr.
stage=$tmp/stage
manifest=$build/install_manifest.txt
[[ -f $manifest ]] && cp -p "$manifest" "$tmp/manifest.saved"
DESTDIR=$stage cmake --install "$build" --prefix /usr >"$tmp/install.txt" 2>&1 ||
  { cat "$tmp/install.txt"; fail "cmake --install"; }
if [[ -f $tmp/manifest.saved ]]; then
  mv "$tmp/manifest.saved" "$manifest"
else
  rm -f "$manifest"
fi
packaged=$(cd "$root" && find . -type f | sed 's/\.gz$//' | grep -v -e '^\./usr/share/doc/' -e '^\./usr/share/lintian/' | sort)
installed=$(cd "$stage" && find . -type f | sort)
if [[ $packaged != "$installed" ]]; then
  diff <(echo "$packaged") <(echo "$installed") >&2
  fail "cmake --install and the package differ (< package, > install)"
fi
grep -qx 'Exec=/usr/games/budkeep' "$stage/usr/share/applications/budkeep.desktop" ||
  fail "cmake --install's desktop entry does not start /usr/games/budkeep"

# --- make install, then make uninstall: nothing left of it, the folders it
# made included, and what was there before untouched ---
for f in install_manifest.txt install_dirs.txt; do
  [[ -f $build/$f ]] && cp -p "$build/$f" "$tmp/$f.saved"
done
prefix=$tmp/prefix
mkdir -p "$prefix/share/man" "$prefix/games"
touch "$prefix/games/other-game"
before=$(cd "$prefix" && find . | sort)
bash "$src/scripts/install" install "$build" "$prefix" >"$tmp/make-install.txt" 2>&1 ||
  { cat "$tmp/make-install.txt"; fail "make install"; }
[[ -x $prefix/games/budkeep ]] || fail "make install put no game in $prefix/games"
bash "$src/scripts/install" uninstall "$build" "$prefix" >"$tmp/make-uninstall.txt" 2>&1 ||
  { cat "$tmp/make-uninstall.txt"; fail "make uninstall"; }
after=$(cd "$prefix" && find . | sort)
[[ $before == "$after" ]] || fail "make uninstall left: $(comm -13 <(echo "$before") <(echo "$after") | tr '\n' ' ')"
for f in install_manifest.txt install_dirs.txt; do
  if [[ -f $tmp/$f.saved ]]; then mv "$tmp/$f.saved" "$build/$f"; else rm -f "$build/$f"; fi
done

if [[ $failures -ne 0 ]]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package test passed"
