#!/bin/sh
# Configures and builds everything into ./build (or $TW_BUILD_DIR) with all cores.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${TW_BUILD_DIR:-$here/build}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${TW_BUILD_TYPE:-RelWithDebInfo} "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
