#!/bin/sh
# Runs the built tests (ctest arguments may follow, e.g. -j8 -R Trash) as on a
# minimal system: no /etc/hosts and no name server, no $TMPDIR or
# $XDG_RUNTIME_DIR, /dev a plain tmpfs in which /dev/shm is a folder and not a
# mount of its own, /tmp an empty folder of the build's file system. Then
# shows what the run left in /tmp, /dev and the root folder, and fails when
# anything was left. Needs root for a private mount namespace (unshare); the
# machine's own mounts stay as they are.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${TW_BUILD_DIR:-$here/build}
scratch=$(mktemp -d "$build/minimal-system.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/dev" "$scratch/tmp"
: >"$scratch/empty"

unshare -m --propagation private sh -eu -s "$scratch" "$build" "$@" <<'EOF'
scratch=$1 build=$2
shift 2
for file in /etc/hosts /etc/resolv.conf; do
    [ ! -e "$file" ] || mount --bind "$scratch/empty" "$file"
done
mount --rbind /dev "$scratch/dev"
mount -t tmpfs -o mode=755 minimal-dev /dev
for node in null zero full random urandom tty; do
    : >"/dev/$node"
    mount --bind "$scratch/dev/$node" "/dev/$node"
done
mkdir /dev/pts /dev/shm
chmod 1777 /dev/shm
mount --bind "$scratch/dev/pts" /dev/pts
ln -s pts/ptmx /dev/ptmx
ln -s /proc/self/fd /dev/fd
ln -s /proc/self/fd/0 /dev/stdin
ln -s /proc/self/fd/1 /dev/stdout
ln -s /proc/self/fd/2 /dev/stderr
mount --bind "$scratch/tmp" /tmp
LC_ALL=C ls -A / >"$scratch/root.before"
LC_ALL=C ls -A /dev >"$scratch/dev.before"

status=0
env -u TMPDIR -u XDG_RUNTIME_DIR ctest --test-dir "$build" "$@" || status=$?

left=no
if [ -n "$(ls -A /tmp)" ]; then
    echo "Left in /tmp:"
    find /tmp -mindepth 1
    left=yes
fi
for folder in / /dev; do
    LC_ALL=C ls -A "$folder" >"$scratch/after"
    before=$scratch/$([ "$folder" = / ] && echo root || echo dev).before
    if ! cmp -s "$before" "$scratch/after"; then
        echo "Left in $folder:"
        LC_ALL=C comm -13 "$before" "$scratch/after"
        left=yes
    fi
done
[ "$left" = no ] || [ "$status" != 0 ] || status=1
exit "$status"
EOF
