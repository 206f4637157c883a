#!/bin/sh
# Runs window-bench on a private X server (Xvfb), as a desktop would show
# the window, and once more on SDL's dummy driver for comparison.
#   bench/window-bench.sh [BUILD_DIR] [IDLE_SECONDS]   (default build/default, 10)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build/default}
seconds=${2:-10}
cmake --build "$build" --target window-bench >/dev/null
echo "== on Xvfb (X11)"
sh "$top/tests/frontends/window/on_xvfb.sh" "$build/bin/window-bench" "$seconds"
echo "== on SDL's dummy driver (software renderer, no display)"
SDL_VIDEODRIVER=dummy "$build/bin/window-bench" "$seconds"
