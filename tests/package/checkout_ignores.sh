#!/bin/sh
# What running talav in a checkout leaves there (scripts/run writes the
# application file in the directory it starts in) is ignored by git, and so
# never committed by a careless "git add -A" nor copied into the package's
# source (scripts/package takes the files git tracks).
#   checkout_ignores.sh SOURCE-DIR
set -eu
cd "$1"
git rev-parse --is-inside-work-tree >/dev/null 2>&1 || { echo "not a git checkout: skipped"; exit 77; }
status=0
for name in "$(printf 'T\217L\217V.APP')" "TÅLÅV.APP" talav-door.log build/default/bin/talav build-asan/x \
            tests/lib/__pycache__/screens.cpython-311.pyc; do
  if ! git check-ignore -q --no-index -- "$name"; then
    echo "FAIL: git does not ignore $name" | cat -v
    status=1
  fi
done
[ "$status" = 0 ] && echo "ok: the application file, the door's log and builds are ignored"
exit "$status"
