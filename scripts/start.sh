#!/bin/sh
# Installs what is needed, builds everything and starts the Tagwright daemon
# in the foreground (its log goes to the OVD folder of the user's data home).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
"$here/scripts/build.sh"
build=${TW_BUILD_DIR:-$here/build}
if [ ! -x "$build/bin/Tagwright" ]; then
  echo "Tagwright is not part of this build yet; the libraries, stand-ins and tests were built in $build" >&2
  exit 1
fi
exec "$build/bin/Tagwright"
