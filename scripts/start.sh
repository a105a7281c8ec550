#!/bin/sh
# Installs what is needed, builds everything and starts the Tagwright daemon
# in the labeler role, in the foreground, together with the stand-in
# look-up server and identification service on 127.0.0.1. The daemon's
# settings point at them through its TAGWRIGHT_* environment variables,
# which hold for this run only (the next run's stand-ins get new ports);
# when the daemon ends, the stand-ins are stopped too.
#
# The daemon's log is tagwright.log in the OVD folder of the user's data home
# ($XDG_DATA_HOME, default ~/.local/share); its message socket
# "labelersocket" lies in the user's runtime folder. The stand-ins' request
# lines go to lookup.log and identification.log in the folder printed at the
# start, which is removed at the end. Stop everything with Ctrl-C,
# `build/bin/Tagwright quit` or an OVD_QUIT request.
#
# TW_SKIP_SETUP=1 skips the package installation (for a machine set up
# already, or a user without root); TW_SKIP_BUILD=1 skips the build (for a
# build folder made already); TW_BUILD_DIR names the build folder.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
if [ "${TW_SKIP_SETUP:-0}" != 1 ]; then "$here/scripts/setup.sh"; fi
if [ "${TW_SKIP_BUILD:-0}" != 1 ]; then "$here/scripts/build.sh"; fi
build=${TW_BUILD_DIR:-$here/build}
bin=$build/bin

work=$(mktemp -d "${TMPDIR:-/tmp}/tagwright-run.XXXXXX")
lookup_pid=""
identification_pid=""
daemon_pid=""

stop_standins() {
    for pid in $identification_pid $lookup_pid; do
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    lookup_pid=""
    identification_pid=""
}
trap 'stop_standins; rm -rf "$work"' EXIT
# Signals to the script go to the daemon, which ends its worker cleanly;
# the script then stops the stand-ins once the daemon has ended.
trap 'if [ -n "$daemon_pid" ]; then kill -TERM "$daemon_pid" 2>/dev/null || true; else exit 130; fi' INT TERM HUP

# The first line a stand-in prints once it listens: its port(s).
first_line() {
    tries=0
    while ! head -n 1 "$1" 2>/dev/null | grep -q '^port'; do
        tries=$((tries + 1))
        if [ "$tries" -gt 100 ]; then
            echo "start.sh: $2 did not start:" >&2
            cat "$1" >&2
            exit 1
        fi
        sleep 0.1
    done
    head -n 1 "$1"
}

"$bin/lookupStandIn" --port 0 --proxy-port 0 >"$work/lookup.log" 2>&1 &
lookup_pid=$!
"$bin/identificationStandIn" --port 0 --table "$here/scripts/start-identification.table" \
    >"$work/identification.log" 2>&1 &
identification_pid=$!

line=$(first_line "$work/lookup.log" "the stand-in look-up server") || exit 1
set -- $line
lookup_port=$2
lookup_proxy_port=$3
line=$(first_line "$work/identification.log" "the stand-in identification service") || exit 1
set -- $line
identification_port=$2

export TAGWRIGHT_LOOKUP_SERVER_HOST=127.0.0.1
export TAGWRIGHT_LOOKUP_SERVER_PORT="$lookup_port"
export TAGWRIGHT_LOOKUP_PROXY_PAGE_PORT="$lookup_proxy_port"
export TAGWRIGHT_IDENTIFICATION_HOST=127.0.0.1
export TAGWRIGHT_IDENTIFICATION_PORT="$identification_port"

echo "Stand-ins on 127.0.0.1: look-up server $lookup_port (proxy page $lookup_proxy_port)," \
    "identification service $identification_port; their logs in $work" >&2
echo "Starting $bin/Tagwright (log: ${XDG_DATA_HOME:-$HOME/.local/share}/OVD/tagwright.log)" >&2
"$bin/Tagwright" &
daemon_pid=$!
status=0
# A signal interrupts the wait; wait again until the daemon has really ended.
while kill -0 "$daemon_pid" 2>/dev/null; do
    wait "$daemon_pid" && status=0 || status=$?
done
daemon_pid=""
stop_standins
exit "$status"
