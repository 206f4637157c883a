#!/bin/sh
# CI's time on two cores from a fresh clone: clones the repository (this
# one, or the one named) at its HEAD, or the commit named, into a scratch
# folder, runs .ci/run there under taskset -c 0,1, and prints the time of
# each stage (the "ci: STAGE took N s" lines .ci/run writes), the whole
# run's, and the slowest tests of the default and the sanitize runs (from
# ctest's own log).
#   bench/ci-times.sh                  this checkout's HEAD
#   bench/ci-times.sh REPO [COMMIT]    another clone or commit
# CI_TIMES_CPUS picks other cores (default 0,1); the scratch clone and
# ci.log are kept in CI_TIMES_DIR (default a new folder under $TMPDIR).
# A .ci/run without those lines (before they were added) is timed
# stage by stage here, each of its command lines on its own.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
repo=${1:-$here}
commit=${2:-HEAD}
cpus=${CI_TIMES_CPUS:-0,1}
dir=${CI_TIMES_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/talav-ci-times.XXXXXX")}
git clone -q "$repo" "$dir/talav"
cd "$dir/talav"
git checkout -q "$commit"
echo "ci-times: $(git log -1 --format='%h %s' | cut -c1-100) on cpus $cpus, in $dir/talav"
log=$dir/ci.log
status=0
started=$(date +%s)
if grep -q '^stage ' .ci/run; then
  taskset -c "$cpus" .ci/run >"$log" 2>&1 || status=$?
  grep '^ci: .* took ' "$log" || :
else
  sed -n '/^cd /,$p' .ci/run | sed '1d' | grep -v '^[[:space:]]*#' | grep -v '^[[:space:]]*$' >"$dir/stages"
  while IFS= read -r stage; do
    stage_started=$(date +%s)
    result=""
    taskset -c "$cpus" sh -c "set -eu; $stage" >>"$log" 2>&1 </dev/null || { result=", FAILED"; status=1; }
    echo "ci: $stage took $(($(date +%s) - stage_started)) s$result"
  done <"$dir/stages"
fi
echo "ci-times: the whole run took $(($(date +%s) - started)) s, status $status (load average at the end: $(cut -d' ' -f1-3 /proc/loadavg))"

# The slowest tests of each ctest run, from LastTest.log's "Test time" lines.
for preset in default sanitize; do
  last=$(ls build/$preset/Testing/Temporary/LastTest*.log 2>/dev/null | head -n 1)
  [ -n "$last" ] || continue
  echo "== slowest tests, $preset"
  awk '/^[0-9]+\/[0-9]+ Test: /{name=$3} /^Test time =/{printf "%8.1f s  %s\n", $4, name}' "$last" |
    sort -rn | head -n "${CI_TIMES_SLOWEST:-10}"
done
echo "ci-times: the run's output in $log"
exit "$status"
