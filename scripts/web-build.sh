#!/usr/bin/env bash
# Builds the browser page into build-web/ with Debian's emscripten.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build-web}
# emcc's own node scripts look for their modules (acorn) there.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
if ! command -v emcmake >/dev/null; then
  echo "emscripten is missing: run make deps (or apt-get install emscripten)" >&2
  exit 1
fi
[[ -f $out/build.ninja ]] || emcmake cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$out" -j "${JOBS:-$(nproc)}"
