#!/bin/sh
# Runs window-bench on a private X server (Xvfb), as a desktop would show
# the window, with the server's CPU counted too, and once more on SDL's
# dummy and offscreen drivers for comparison.
#   bench/window-bench.sh [BUILD_DIR] [IDLE_SECONDS]   (default build/default, 10)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build/default}
seconds=${2:-10}
cmake --build "$build" --target window-bench >/dev/null 2>&1 || true
echo "== on Xvfb (X11)"
# The server is the only Xvfb child of the shell that on_xvfb.sh runs.
sh "$top/tests/frontends/window/on_xvfb.sh" sh -c \
  'TALAV_BENCH_SERVER_PID=$(pgrep -n -x -P "$PPID" Xvfb) exec "$0" "$1"' "$build/bin/window-bench" "$seconds"
for driver in dummy offscreen; do
  echo "== on SDL's $driver driver (no display)"
  SDL_VIDEODRIVER=$driver "$build/bin/window-bench" "$seconds"
done
