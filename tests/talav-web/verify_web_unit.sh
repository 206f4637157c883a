#!/bin/sh
# talav-web.service as systemd reads it: `systemd-analyze verify` on a copy
# whose ExecStart names the built talav-web, with the built manual pages on
# MANPATH, and an exposure from `systemd-analyze security` of at most 2.0
# (it must listen, so it keeps its network). It files to the telnet
# service's spool. Exits 77 (skipped) where systemd-analyze is missing.
#   verify_web_unit.sh TALAV-WEB CONTRIB_DIR MAN_DIR
set -u
web=$1 contrib=$2 man_dir=$3
command -v systemd-analyze >/dev/null 2>&1 || { echo "systemd-analyze is not installed: skipped"; exit 77; }
scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
unit=$scratch/talav-web.service
sed "s#/usr/bin/talav-web#$web#g" "$contrib/systemd/talav-web.service" >"$unit" || exit 1
failed=0
man=yes
[ -f "$man_dir/man1/talav-web.1" ] || { man=no; echo "no built talav-web(1): its reference is not checked"; }
MANPATH=$man_dir systemd-analyze verify --man=$man "$unit" >"$scratch/verify.log" 2>&1
status=$?
if [ "$status" -ne 0 ] || grep -q 'talav' "$scratch/verify.log"; then
  echo "systemd-analyze verify failed ($status):"; cat "$scratch/verify.log"; failed=1
else
  echo "systemd-analyze verify: no complaint"
fi
if systemd-analyze security --offline=yes "$unit" >"$scratch/security.log" 2>&1; then
  score=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' "$scratch/security.log")
  echo "systemd-analyze security: exposure ${score:-?}"
  if [ -z "$score" ] || ! awk -v s="$score" 'BEGIN { exit !(s <= 2.0) }'; then
    echo "the service's exposure is above 2.0:"; cat "$scratch/security.log"; failed=1
  fi
else
  echo "systemd-analyze security --offline cannot run here:"; cat "$scratch/security.log"
fi
spool=$(sed -n 's#^ExecStart=/usr/bin/talav --door --telnet .*--spool \([^ ]*\).*#\1#p' "$contrib/systemd/talav-telnet@.service")
grep -q "^ExecStart=.* -- .*--spool $spool\$" "$contrib/systemd/talav-web.service" ||
  { echo "talav-web.service does not file to the telnet service's spool $spool"; failed=1; }
exit $failed
