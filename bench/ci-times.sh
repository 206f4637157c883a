#!/bin/sh
# CI's time on two cores, stage by stage, from a fresh clone: clones the
# repository (this one, or the one named) at its HEAD, or the commit named,
# into a scratch folder and runs each stage of .ci/run under
# taskset -c 0,1, printing how long each took, then the slowest tests of
# the default and the sanitize runs (from ctest's own log). A stage that
# fails is marked and the next ones still run, so each is timed.
#   bench/ci-times.sh                  this checkout's HEAD
#   bench/ci-times.sh REPO [COMMIT]    another clone or commit
# CI_TIMES_CPUS picks other cores (default 0,1); the scratch clone is kept
# in CI_TIMES_DIR (default a new folder under $TMPDIR) and named at the end.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
repo=${1:-$here}
commit=${2:-HEAD}
cpus=${CI_TIMES_CPUS:-0,1}
dir=${CI_TIMES_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/talav-ci-times.XXXXXX")}
git clone -q "$repo" "$dir/talav"
cd "$dir/talav"
git checkout -q "$commit"
echo "ci-times: $(git log -1 --format='%h %s') on cpus $cpus, in $dir/talav"

# The stages: each command line of .ci/run after its cd.
stages=$(sed -n '/^cd /,$p' .ci/run | sed '1d' | grep -v '^[[:space:]]*#' | grep -v '^[[:space:]]*$')
report=$dir/times.txt
: >"$report"
total_start=$(date +%s)
status=0
printf '%s\n' "$stages" | while IFS= read -r stage; do
  start=$(date +%s)
  if taskset -c "$cpus" sh -c "set -eu; $stage" >"$dir/stage-$(echo "$stage" | tr -c 'a-zA-Z0-9' _).log" 2>&1; then
    result=ok
  else
    result="FAILED ($?)"
  fi
  printf '%6d s  %s  %s\n' "$(($(date +%s) - start))" "$stage" "$result" | tee -a "$report"
done
grep -q FAILED "$report" && status=1
printf '%6d s  total (load average at the end: %s)\n' "$(($(date +%s) - total_start))" \
  "$(cut -d' ' -f1-3 /proc/loadavg)" | tee -a "$report"

# The slowest tests of each ctest run, from LastTest.log's "Test time" lines.
for preset in default sanitize; do
  log=$(ls build/$preset/Testing/Temporary/LastTest*.log 2>/dev/null | head -n 1) || continue
  [ -n "$log" ] || continue
  echo "== slowest tests, $preset"
  awk '/^[0-9]+\/[0-9]+ Test: /{name=$3} /^Test time =/{printf "%8.1f s  %s\n", $4, name}' "$log" |
    sort -rn | head -n "${CI_TIMES_SLOWEST:-10}"
done | tee -a "$report"
echo "ci-times: stage logs and times.txt in $dir"
exit "$status"
