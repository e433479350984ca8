#!/usr/bin/env bash
# kill -9 at random moments of every kind of job, then check what is left:
# the old archive or the whole new one (an extraction: no partly written file
# under a final name, a replaced file old or new), and that the next job
# cleans up after the killed one and completes.
#
#   KIVZIP_KILL_LOOP=1 bench/faults/kill_loop.sh [BUILD] [SCRATCH]
#
# KIVZIP_KILL_LOOP_KILLS kills that land inside the job, per kind of job
# (default 200). Needs the build's tests/faults/fault_runner.
set -euo pipefail
if [[ "${KIVZIP_KILL_LOOP:-}" != 1 ]]; then
  echo "set KIVZIP_KILL_LOOP=1 to run the kill loop (several minutes)" >&2
  exit 0
fi
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$top/build}")
scratch=${2:-$(mktemp -d)}
runner=$build/tests/faults/fault_runner
kills=${KIVZIP_KILL_LOOP_KILLS:-200}
[[ -x "$runner" ]] || { echo "missing $runner: build the tests first" >&2; exit 1; }

total_kills=0 total_problems=0 total_lost=0 total_left=0
printf '| job | kills in the job | tries | problems | bytes lost | restored by the next job | temporary files left |\n'
printf '|---|---|---|---|---|---|---|\n'
for job in create update freshen delete append extract; do
  dir=$scratch/$job
  mkdir -p "$dir"
  "$runner" reset "$job" "$dir/fixture"
  # When the job starts and ends after the process starts (best of three).
  from=999999 to=0
  for _ in 1 2 3; do
    "$runner" run "$job" "$dir/fixture" >"$dir/run.out" 2>&1 || true
    read -r _ s < <(grep '^started' "$dir/run.out")
    read -r _ e _ < <(grep '^ended' "$dir/run.out")
    (( s < from )) && from=$s
    (( e > to )) && to=$e
  done
  # Start-up before main() is not in the figures: aim a little later.
  from=$((from + 2)) to=$((to + 4))
  mid=0 tries=0 problems=0 lost=0 left=0 restored=0
  while (( mid < kills )); do
    "$runner" run "$job" "$dir/fixture" >"$dir/run.out" 2>&1 &
    pid=$!
    sleep "$(awk -v r=$(( RANDOM * 32768 + RANDOM )) -v from="$from" -v to="$to" \
      'BEGIN { printf "%.3f", (from + r % (to - from + 1)) / 1000 }')"
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    tries=$((tries + 1))
    # Only kills between the job's start and its end count.
    grep -q '^started' "$dir/run.out" || continue
    grep -q '^ended' "$dir/run.out" && continue
    mid=$((mid + 1))
    if ! "$runner" killed "$job" "$dir/fixture" >"$dir/check.out" 2>&1; then
      problems=$((problems + 1))
      lost=$((lost + $(stat -c %s "$dir/fixture/pristine.zip")))
      head -c 400 "$dir/check.out" >&2
    fi
    grep -q '^RESTORED' "$dir/check.out" && restored=$((restored + 1))
    if ! "$runner" finish "$job" "$dir/fixture" >"$dir/finish.out" 2>&1; then
      problems=$((problems + 1))
      head -c 400 "$dir/finish.out" >&2
    fi
    n=$(sed -n 's/^LEFTOVERS //p' "$dir/finish.out")
    left=$((left + ${n:-0}))
  done
  printf '| %s | %d | %d | %d | %d | %d | %d |\n' "$job" "$mid" "$tries" "$problems" "$lost" \
    "$restored" "$left"
  total_kills=$((total_kills + mid)) total_problems=$((total_problems + problems))
  total_lost=$((total_lost + lost)) total_left=$((total_left + left))
done
printf '\nkills in jobs: %d, problems: %d, bytes lost: %d, temporary files left: %d\n' \
  "$total_kills" "$total_problems" "$total_lost" "$total_left"
[[ -z "${2:-}" ]] && rm -rf "$scratch"
(( total_problems == 0 ))
