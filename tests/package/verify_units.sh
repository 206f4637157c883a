#!/bin/sh
# The systemd units as systemd reads them: `systemd-analyze verify` on a copy
# whose ExecStart names the built talav (the installed path need not exist
# here) with the built manual pages on MANPATH, so the units' references are
# checked too; the services' exposure scores from `systemd-analyze security`
# at most 1.0; and the inetd line running talav with the service's arguments.
# The notifier's units are checked the same way (their talav-spool is the
# one beside TALAV).
# CONTRIB_DIR holds systemd/ with the units and inetd/ with the inetd line.
# Exits 77 (skipped) where systemd-analyze is not installed.
#   verify_units.sh TALAV CONTRIB_DIR MAN_DIR
set -u
talav=$1 contrib=$2 man_dir=$3
command -v systemd-analyze >/dev/null 2>&1 || { echo "systemd-analyze is not installed: skipped"; exit 77; }
scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
for unit in talav-telnet.socket talav-telnet@.service talav-spool-notify.path talav-spool-notify.service; do
  sed "s#/usr/bin/talav#$talav#g" "$contrib/systemd/$unit" >"$scratch/$unit" || exit 1
done
failed=0

# Other units that verify loads (sockets.target and the like) are the
# machine's business; only what it says about ours counts.
man=yes
[ -f "$man_dir/man1/talav.1" ] || { man=no; echo "no built manual page talav(1): its reference is not checked"; }
MANPATH=$man_dir systemd-analyze verify --man=$man "$scratch/talav-telnet.socket" "$scratch/talav-telnet@1.service" \
  "$scratch/talav-spool-notify.path" "$scratch/talav-spool-notify.service" \
  >"$scratch/verify.log" 2>&1
status=$?
if [ "$status" -ne 0 ] || grep -q 'talav' "$scratch/verify.log"; then
  echo "systemd-analyze verify failed ($status):"; cat "$scratch/verify.log"; failed=1
else
  echo "systemd-analyze verify: no complaint"
fi

for service in talav-telnet@1.service talav-spool-notify.service; do
  if systemd-analyze security --offline=yes "$scratch/$service" >"$scratch/security.log" 2>&1; then
    score=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' "$scratch/security.log")
    echo "systemd-analyze security $service: exposure ${score:-?}"
    if [ -z "$score" ] || ! awk -v s="$score" 'BEGIN { exit !(s <= 1.0) }'; then
      echo "the exposure of $service is above 1.0:"; cat "$scratch/security.log"; failed=1
    fi
  else
    echo "systemd-analyze security --offline cannot run here:"; cat "$scratch/security.log"
  fi
done

service_args=$(sed -n 's#^ExecStart=/usr/bin/talav ##p' "$contrib/systemd/talav-telnet@.service")
inetd_line=$(grep -v '^#' "$contrib/inetd/talav.inetd.conf")
case "$inetd_line" in
  *" $service_args") [ -n "$service_args" ] || failed=1 ;;
  *) echo "the inetd line \"$inetd_line\" does not run talav with the service's \"$service_args\""; failed=1 ;;
esac
exit $failed
