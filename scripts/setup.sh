#!/bin/sh
# Installs every Debian package the project builds, tests and runs with.
# Idempotent and quiet; run as root on Debian 12.
set -eu
PACKAGES="
build-essential cmake ninja-build ccache pkg-config git bison
googletest libgtest-dev libgmock-dev libbenchmark-dev libsamplerate0-dev
qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-l10n-tools qt6-tools-dev-tools
libsqlite3-dev sqlite3
libgl-dev
libtag1-dev libvorbis-dev libogg-dev libexpat1-dev zlib1g-dev libssl-dev
libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
libboost-dev libboost-thread-dev libboost-date-time-dev libboost-system-dev
sox lame vorbis-tools ffmpeg python3 libfaketime
"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi
