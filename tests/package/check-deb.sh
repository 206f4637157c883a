#!/bin/sh
# What the Debian package installs, checked from the .deb itself: its files,
# its dependencies, and its programs run from a scratch root that dpkg -x
# unpacked it into. talav-headless files a whole artist's application with
# the root's /usr/share/talav screens; talav, started in an empty directory
# inside tmux, finds its screens in ../share/talav beside its executable;
# its door maps none of the libraries that only talav-window needs, and
# --window becomes the installed talav-window (on Xvfb);
# the manual pages render without warnings, the desktop entry validates, and
# the units pass systemd-analyze.
#   check-deb.sh TALAV.deb
set -eu
deb=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
tmux_socket=$scratch/tmux.socket
cleanup() {
  tmux -S "$tmux_socket" kill-server >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }
pass() { echo "ok: $*"; }

# ---- files and dependencies
dpkg-deb --contents "$deb" | awk '{ print $6 }' | sed 's#^\./#/#' >"$scratch/contents"
for file in /usr/bin/talav /usr/bin/talav-headless /usr/bin/talav-bsv /usr/bin/talav-spool \
            /usr/share/talav/TALAV.BSV /usr/share/talav/TALAVN.BSV /usr/share/talav/DIST.BSV \
            /usr/share/talav/door/TALAVN.BSV /usr/share/talav/door/DIST.BSV \
            /lib/systemd/system/talav-telnet.socket /lib/systemd/system/talav-telnet@.service \
            /lib/systemd/system/talav-spool-notify.path /lib/systemd/system/talav-spool-notify.service \
            /usr/share/doc/talav/examples/talav.inetd.conf /usr/libexec/talav/talav-inetd \
            /usr/bin/talav-web /lib/systemd/system/talav-web.service /lib/systemd/system/talav-web-door.socket \
            /lib/systemd/system/talav-web-door@.service /usr/lib/sysusers.d/talav.conf /usr/share/man/man1/talav-web.1.gz \
            /usr/share/doc/talav/examples/talav-web.nginx /usr/share/talav/web/index.html \
            /usr/share/talav/web/talav-web.js /usr/share/talav/web/talav-web.css /usr/share/talav/web/talav-vga.woff \
            /usr/share/talav/web/xterm/xterm.js /usr/share/talav/web/xterm/xterm.css /usr/share/talav/web/xterm/LICENSE \
            /usr/share/doc/talav/examples/talav-ssh.conf /usr/libexec/talav/talav-ssh-shell \
            /usr/share/doc/talav/examples/talav-telnet.cfg /usr/share/doc/talav/examples/talav-busy.lua \
            /usr/libexec/talav/talav-window \
            /usr/share/man/man1/talav.1.gz /usr/share/man/man1/talav-headless.1.gz /usr/share/man/man1/talav-bsv.1.gz \
            /usr/share/man/man1/talav-spool.1.gz \
            /usr/share/applications/talav.desktop \
            /usr/share/icons/hicolor/16x16/apps/talav.png /usr/share/icons/hicolor/32x32/apps/talav.png \
            /usr/share/icons/hicolor/48x48/apps/talav.png /usr/share/icons/hicolor/64x64/apps/talav.png \
            /usr/share/icons/hicolor/128x128/apps/talav.png /usr/share/icons/hicolor/256x256/apps/talav.png; do
  grep -qx "$file" "$scratch/contents" || fail "the package has no $file"
done
if grep -E '^/usr/bin/' "$scratch/contents" | grep -vqE '^/usr/bin/(talav|talav-headless|talav-bsv|talav-web|talav-spool)?$'; then
  fail "the package installs other programs: $(grep -E '^/usr/bin/.' "$scratch/contents" | tr '\n' ' ')"
fi
# dh_shlibdeps names the libraries the programs link; libpng is not among
# them, since only talav-shot and talav-icon, which are not installed,
# write pictures.
depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//' >"$scratch/depends"
for package in libc6 libstdc++6 libtinfo6 libsdl2-2.0-0 zlib1g console-data haproxy lighttpd systemd; do
  grep -qxF "$package" "$scratch/depends" || fail "Depends lacks $package"
done
# The web engines' account is made at installation, before any unit
# needs it: the doors' socket belongs to it.
dpkg-deb --info "$deb" postinst 2>/dev/null | grep -q '^ *systemd-sysusers .*talav\.conf' ||
  fail "the postinst does not make the accounts of /usr/lib/sysusers.d/talav.conf"
[ "$failed" -eq 0 ] && pass "files, Depends and the postinst"

root=$scratch/root
dpkg-deb --extract "$deb" "$root"

# ---- the installed HAProxy example is one HAProxy takes as it is
if command -v haproxy >/dev/null; then
  if TALAV_HAPROXY_DIR=$root/usr/share/doc/talav/examples TALAV_HAPROXY_RUN=$scratch \
      haproxy -c -q -f "$root/usr/share/doc/talav/examples/talav-telnet.cfg"; then
    pass "the HAProxy example checks"
  else
    fail "haproxy -c refuses the installed talav-telnet.cfg"
  fi
fi

# ---- a whole application with the installed screens
work=$scratch/headless
mkdir "$work"
for image in TALAV.BSV TALAVN.BSV DIST.BSV; do ln -s "$root/usr/share/talav/$image" "$work/$image"; done
cat >"$work/artist.keys" <<'KEYS'
<Down><Enter>
<Enter>XYZ<Enter><Down>
<Enter>ABC DEF<Enter><Down>
<Enter>555-0100<Enter><Down>
<Enter>VGA<Enter><Down>
<Enter>12<Enter><Down>
<Enter>2 YEARS<Enter>
<Esc> <Esc>
KEYS
printf 'ARTIST\r\nXYZ\r\nABC DEF\r\n555-0100\r\nVGA\r\n12\r\n2 YEARS\r\n' >"$scratch/expected.app"
status=0
(cd "$work" && "$root/usr/bin/talav-headless" artist.keys >"$scratch/headless.out" 2>&1) || status=$?
application=$(printf 'T\217L\217V.APP')
if [ "$status" -ne 0 ]; then
  fail "talav-headless exited $status"; cat "$scratch/headless.out"
elif ! cmp -s "$work/$application" "$scratch/expected.app"; then
  fail "talav-headless did not save the artist's application"
elif ! grep -q 'THE PC ART GROUP' "$scratch/headless.out"; then
  fail "talav-headless did not end on the title screen"; cat "$scratch/headless.out"
else
  pass "talav-headless filed a whole application with the installed screens"
fi

# ---- talav-spool reads what the installed talav-headless spools
spool=$scratch/spool
(cd "$work" && "$root/usr/bin/talav-headless" --spool "$spool" artist.keys >/dev/null 2>&1) || true
shown=$("$root/usr/bin/talav-spool" list --spool "$spool" 2>&1) || fail "talav-spool list: $shown"
case "$shown" in
  *"ARTIST"*"XYZ"*) pass "talav-spool lists the spooled application" ;;
  *) fail "talav-spool did not list the spooled application:"; echo "$shown" ;;
esac

# ---- talav finds its installed screens from any directory
"$root/usr/bin/talav" --version | grep -q '^talav ' || fail "talav --version"
if command -v tmux >/dev/null 2>&1; then
  empty=$scratch/empty
  mkdir "$empty"
  tmux -S "$tmux_socket" -f /dev/null new-session -d -x 80 -y 30 -c "$empty" \
    "TERM=xterm-256color '$root/usr/bin/talav'; echo \"talav ended with \$?\"; sleep 60"
  shown=""
  for _ in $(seq 100); do
    shown=$(tmux -S "$tmux_socket" capture-pane -p 2>/dev/null || true)
    case "$shown" in *"THE PC ART GROUP"*|*"talav ended"*) break ;; esac
    sleep 0.2
  done
  case "$shown" in
    *"THE PC ART GROUP"*)
      tmux -S "$tmux_socket" send-keys Escape
      for _ in $(seq 100); do
        shown=$(tmux -S "$tmux_socket" capture-pane -p 2>/dev/null || true)
        case "$shown" in *"talav ended"*) break ;; esac
        sleep 0.2
      done
      case "$shown" in
        *"talav ended with 0"*) pass "talav shows the installed title screen from an empty directory" ;;
        *) fail "talav did not end with 0 after Esc:"; echo "$shown" ;;
      esac ;;
    *) fail "talav did not show its installed title screen:"; echo "$shown" ;;
  esac
else
  echo "tmux is not installed: talav's own run is not checked"
fi

# ---- a door loads nothing of the window's
python3 "$here/../talav/loaded_libraries.py" door "$root/usr/bin/talav" "$root/usr/libexec/talav/talav-window" ||
  fail "the installed door maps the window's libraries"
# ... and talav --window becomes the installed talav-window, on an X server where there is one
status=0
sh "$here/../frontends/window/on_xvfb.sh" python3 "$here/../talav/loaded_libraries.py" window "$root/usr/bin/talav" ||
  status=$?
[ "$status" -eq 0 ] || [ "$status" -eq 77 ] || fail "the installed talav --window"

# ---- manual pages, desktop entry, icons, units
sh "$here/check_man_pages.sh" "$root"/usr/share/man/man1/*.1.gz || fail "manual pages"
if command -v desktop-file-validate >/dev/null 2>&1; then
  desktop-file-validate "$root/usr/share/applications/talav.desktop" && pass "desktop entry" || fail "desktop entry"
fi
python3 - "$root/usr/share/icons/hicolor" <<'PY' || fail "icons"
import struct, sys, pathlib
bad = []
for size in (16, 32, 48, 64, 128, 256):
    png = pathlib.Path(sys.argv[1], f"{size}x{size}", "apps", "talav.png").read_bytes()
    width, height = struct.unpack(">II", png[16:24])
    if png[:8] != b"\x89PNG\r\n\x1a\n" or (width, height) != (size, size):
        bad.append(f"{size}x{size} holds {width}x{height}")
print("ok: icons" if not bad else "icons: " + ", ".join(bad))
sys.exit(1 if bad else 0)
PY
units=$scratch/units
mkdir -p "$units/systemd" "$units/inetd"
cp "$root"/lib/systemd/system/talav-telnet* "$root"/lib/systemd/system/talav-spool-notify.* "$units/systemd/"
cp "$root/usr/share/doc/talav/examples/talav.inetd.conf" "$units/inetd/"
mkdir -p "$scratch/man/man1"
zcat "$root/usr/share/man/man1/talav.1.gz" >"$scratch/man/man1/talav.1"
zcat "$root/usr/share/man/man1/talav-spool.1.gz" >"$scratch/man/man1/talav-spool.1"
status=0
sh "$here/verify_units.sh" "$root/usr/bin/talav" "$units" "$scratch/man" || status=$?
[ "$status" -eq 0 ] || [ "$status" -eq 77 ] || fail "systemd units"

if [ "$failed" -ne 0 ]; then echo "The package is not right."; exit 1; fi
echo "The package installs what it should, and it runs."
