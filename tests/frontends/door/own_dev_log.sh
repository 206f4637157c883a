#!/bin/sh
# Runs a command in a mount namespace of its own, where /dev/log is the
# test's socket (or nothing at all) and no journal listens: the test's log
# lines never reach the machine's system log, and no other program's lines
# reach the test, however many runs share the machine. The namespace's /dev
# holds the machine's null, zero, full, random, urandom, tty, pts, shm and
# mqueue, so sshd and pseudo-terminals work as before.
#   own_dev_log.sh SOCKET|none COMMAND [ARGUMENT...]
# Needs root, for unshare(1); exits 77 (skipped) without it.
set -eu
if [ "${1:-}" != --inside ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "not root: no mount namespace of the test's own for /dev/log: skipped"
    exit 77
  fi
  if ! command -v unshare >/dev/null; then
    echo "unshare is not installed: skipped"
    exit 77
  fi
  exec unshare --mount --propagation private sh "$0" --inside "$@"
fi
shift
socket=$1
shift
dev=$(mktemp -d /tmp/talav-dev-XXXXXX)
mount -t tmpfs -o mode=0755 talav-dev "$dev"
for node in null zero full random urandom tty; do
  if [ -e "/dev/$node" ]; then
    : >"$dev/$node"
    mount --bind "/dev/$node" "$dev/$node"
  fi
done
for directory in pts shm mqueue; do
  if [ -d "/dev/$directory" ]; then
    mkdir "$dev/$directory"
    mount --rbind "/dev/$directory" "$dev/$directory"
  fi
done
ln -s pts/ptmx "$dev/ptmx"  # a bound ptmx would find the machine's pts, not this one
ln -s /proc/self/fd "$dev/fd"
ln -s fd/0 "$dev/stdin"
ln -s fd/1 "$dev/stdout"
ln -s fd/2 "$dev/stderr"
if [ "$socket" != none ]; then
  : >"$dev/log"
  mount --bind "$socket" "$dev/log"
fi
mount --move "$dev" /dev
rmdir "$dev"
if [ -d /run/systemd/journal ]; then
  mount -t tmpfs -o mode=0755 talav-journal /run/systemd/journal
fi
exec "$@"
