#!/bin/sh
# talav-web.service and its doors (talav-web-door.socket, talav-web-door@)
# as systemd reads them: `systemd-analyze verify` on copies whose ExecStart
# names the built talav-web and talav, with the built manual pages on
# MANPATH, and an exposure from `systemd-analyze security` of at most 2.0
# for the engine (it must listen, so it keeps its network) and for a door.
# The doors file to the telnet service's spool, and the engine passes
# WebSockets to the doors' socket, which is the engine's account's alone:
# owned by the service's User= and Group=, an account the package's
# sysusers.d file makes, with no access for others. Exits 77 (skipped) where
# systemd-analyze is missing.
#   verify_web_unit.sh TALAV-WEB CONTRIB_DIR MAN_DIR
set -u
web=$1 contrib=$2 man_dir=$3
talav=$(dirname "$web")/talav
command -v systemd-analyze >/dev/null 2>&1 || { echo "systemd-analyze is not installed: skipped"; exit 77; }
scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
for unit in talav-web.service talav-web-door.socket talav-web-door@.service; do
  sed -e "s#/usr/bin/talav-web#$web#g" -e "s#/usr/bin/talav #$talav #g" "$contrib/systemd/$unit" >"$scratch/$unit" || exit 1
done
failed=0
man=yes
[ -f "$man_dir/man1/talav-web.1" ] || { man=no; echo "no built talav-web(1): its reference is not checked"; }
(cd "$scratch" && MANPATH=$man_dir systemd-analyze verify --man=$man talav-web.service talav-web-door.socket \
  talav-web-door@1.service) >"$scratch/verify.log" 2>&1
status=$?
if [ "$status" -ne 0 ] || grep -q 'talav' "$scratch/verify.log"; then
  echo "systemd-analyze verify failed ($status):"; cat "$scratch/verify.log"; failed=1
else
  echo "systemd-analyze verify: no complaint"
fi
for unit in talav-web.service talav-web-door@.service; do
  if systemd-analyze security --offline=yes "$scratch/$unit" >"$scratch/security.log" 2>&1; then
    score=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' "$scratch/security.log")
    echo "systemd-analyze security $unit: exposure ${score:-?}"
    if [ -z "$score" ] || ! awk -v s="$score" 'BEGIN { exit !(s <= 2.0) }'; then
      echo "$unit's exposure is above 2.0:"; cat "$scratch/security.log"; failed=1
    fi
  else
    echo "systemd-analyze security --offline cannot run here:"; cat "$scratch/security.log"
  fi
done
spool=$(sed -n 's#^ExecStart=/usr/bin/talav --door --telnet .*--spool \([^ ]*\).*#\1#p' "$contrib/systemd/talav-telnet@.service")
grep -q "^ExecStart=/usr/bin/talav --door --websocket --utf8 .*--spool $spool\$" "$contrib/systemd/talav-web-door@.service" ||
  { echo "talav-web-door@.service does not file to the telnet service's spool $spool"; failed=1; }
doors=$(sed -n 's#^ListenStream=\(/.*\)#\1#p' "$contrib/systemd/talav-web-door.socket")
grep -q "^ExecStart=/usr/bin/talav-web .*--doors $doors\( \|\$\)" "$contrib/systemd/talav-web.service" ||
  { echo "talav-web.service does not pass its callers to the doors' socket $doors"; failed=1; }
setting() { sed -n "s#^$2=##p" "$contrib/systemd/$1"; }
user=$(setting talav-web.service User) group=$(setting talav-web.service Group)
[ -n "$user" ] && [ "$(setting talav-web-door.socket SocketUser)" = "$user" ] &&
  [ "$(setting talav-web-door.socket SocketGroup)" = "$group" ] ||
  { echo "the doors' socket does not belong to talav-web.service's $user:$group"; failed=1; }
case $(setting talav-web-door.socket SocketMode) in
  0600 | 0660) ;;
  *) echo "the doors' socket is open to other accounts: SocketMode=$(setting talav-web-door.socket SocketMode)"; failed=1 ;;
esac
grep -qx "u $user - .*" "$contrib/sysusers/talav.conf" && { [ "$group" = "$user" ] || grep -qx "g $group .*" "$contrib/sysusers/talav.conf"; } ||
  { echo "contrib/sysusers/talav.conf does not make $user:$group"; failed=1; }
exit $failed
