#!/bin/sh
# The newest version in CHANGELOG.md, the newest in debian/changelog and the
# project's version are one: a release names itself the same everywhere.
#   changelog_in_step.sh PROJECT_VERSION CHANGELOG.md debian/changelog
set -eu
project=$1
changes=$(sed -n 's/^## \([0-9][0-9.]*\) .*/\1/p' "$2" | head -n 1)
debian=$(sed -n '1s/^talav (\([^)]*\)).*/\1/p' "$3")
status=0
[ "$changes" = "$project" ] || { echo "CHANGELOG.md's newest version is '$changes', the project's $project"; status=1; }
[ "$debian" = "$project" ] || { echo "debian/changelog's newest version is '$debian', the project's $project"; status=1; }
# Every version CHANGELOG.md names is in debian/changelog, in the same order.
sed -n 's/^## \([0-9][0-9.]*\) .*/\1/p' "$2" >"${TMPDIR:-/tmp}/changes.$$"
sed -n 's/^talav (\([^)]*\)).*/\1/p' "$3" >"${TMPDIR:-/tmp}/debian.$$"
if ! cmp -s "${TMPDIR:-/tmp}/changes.$$" "${TMPDIR:-/tmp}/debian.$$"; then
  echo "the versions differ: CHANGELOG.md $(tr '\n' ' ' <"${TMPDIR:-/tmp}/changes.$$"), debian/changelog $(tr '\n' ' ' <"${TMPDIR:-/tmp}/debian.$$")"
  status=1
fi
rm -f "${TMPDIR:-/tmp}/changes.$$" "${TMPDIR:-/tmp}/debian.$$"
[ "$status" -eq 0 ] && echo "version $project in CHANGELOG.md, debian/changelog and the project"
exit "$status"
