#!/bin/sh
# Installs what is needed, builds everything and runs every test.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
"$here/scripts/build.sh"
build=${TW_BUILD_DIR:-$here/build}
ctest --test-dir "$build" -j "$(nproc)" --output-on-failure --timeout 300
