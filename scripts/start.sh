#!/bin/sh
# Installs what is needed, builds everything and starts the Tagwright daemon
# in the labeler role, in the foreground. Its log is tagwright.log in the OVD
# folder of the user's data home ($XDG_DATA_HOME, default ~/.local/share);
# its message socket "labelersocket" lies in the user's runtime folder.
# Stop it with Ctrl-C, `build/bin/Tagwright quit` or an OVD_QUIT request.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
"$here/scripts/build.sh"
build=${TW_BUILD_DIR:-$here/build}
echo "Starting $build/bin/Tagwright (log: ${XDG_DATA_HOME:-$HOME/.local/share}/OVD/tagwright.log)" >&2
exec "$build/bin/Tagwright"
