#!/bin/sh
# talav-inetd with no system log listening: the session's log line lands in
# talav-door.log in talav's directory, not nowhere and not on the caller's
# line. Skips (77) where /dev/log or the journal is there to take it.
#   inetd_log.sh TALAV CONTRIB-DIR
set -eu
talav=$1
contrib=$2
if [ -S /dev/log ] || [ -S /run/systemd/journal/stdout ]; then
  echo "a system log listens here: skipped"
  exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
sed "s#/usr/bin/talav#$talav#" "$contrib/inetd/talav-inetd" >"$scratch/talav-inetd"
chmod +x "$scratch/talav-inetd"
mkdir "$scratch/dir"
# The caller hangs up at once: the door logs a lost carrier.
"$scratch/talav-inetd" "$scratch/dir" --door --telnet </dev/null >"$scratch/line" 2>&1 || true
if ! grep -q "talav door: session started .*carrier lost" "$scratch/dir/talav-door.log"; then
  echo "FAILED: no session line in talav-door.log"; cat "$scratch/dir/talav-door.log" 2>/dev/null; exit 1
fi
if grep -q "talav door" "$scratch/line"; then
  echo "FAILED: the log reached the caller's line"; exit 1
fi
echo "ok: the log line is in talav-door.log"
