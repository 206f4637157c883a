#!/bin/sh
# Makes the README's pictures, docs/images/*.png, as the window draws them
# at its start size: the title with the role menu, the artist's form with
# four answers, and the comets on their way to the fifth answer's first
# character. Runs off screen on SDL's dummy driver; the pixels are the
# window's own.
#   tools/talav-shot/readme-pictures.sh [BUILD_DIR]   (default build/default)
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
bin=$(cd "${1:-$top/build/default}" && pwd)/bin
out=$top/docs/images
mkdir -p "$out"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The run never saves, and runs in a scratch directory all the same.
# Key 44 is the Down onto the fifth field, key 46 the "4" typed into it.
cd "$scratch"
SDL_VIDEODRIVER=dummy SDL_RENDER_DRIVER=software "$bin/talav-shot" --factor 2 --images "$bin" \
  "$top/tools/talav-shot/readme.keys" \
  "$out/title.png@0" "$out/form.png@44" "$out/comets.png@46+38"
