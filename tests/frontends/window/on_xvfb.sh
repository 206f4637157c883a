#!/bin/sh
# Runs a command on a private X server: starts Xvfb on a free display,
# runs the command with SDL's X11 driver, stops the server. Exits 77 (the
# tests' "skipped") when Xvfb is not installed or does not start.
command -v Xvfb >/dev/null 2>&1 || { echo "Xvfb is not installed: skipped"; exit 77; }
fifo_dir=$(mktemp -d) || exit 1
trap 'rm -rf "$fifo_dir"' EXIT
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -noreset 3>"$fifo_dir/display" 2>"$fifo_dir/log" &
server=$!
tries=0
while [ ! -s "$fifo_dir/display" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ] || ! kill -0 "$server" 2>/dev/null; then
    echo "Xvfb did not start: skipped"; cat "$fifo_dir/log"; kill "$server" 2>/dev/null; exit 77
  fi
  sleep 0.1
done
# On X the window draws through Mesa's OpenGL, whose drivers and D-Bus keep
# memory until exit and are unloaded before LeakSanitizer looks; the leak
# check of our own code is the run under the dummy driver.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  DISPLAY=":$(cat "$fifo_dir/display")" SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy "$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
exit $status
