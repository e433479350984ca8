#!/usr/bin/env bash
# kill -9 at random moments of every kind of job, then check what is left:
# the old archive or the whole new one (an extraction: no partly written file
# under a final name, a replaced file old or new), and that the next job
# cleans up after the killed one and completes. A kill inside an append in
# place also has a reader test the archive before the next job restores it
# (it reads it as it was, through the append's journal).
#
#   KIVZIP_KILL_LOOP=1 bench/faults/kill_loop.sh [BUILD] [SCRATCH]
#
# KIVZIP_KILL_LOOP_KILLS kills that land inside the job, per kind of job
# (default 200); KIVZIP_KILL_LOOP_JOBS the kinds (default all six). Needs the
# build's tests/faults/fault_runner.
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
printf '| job | kills in the job | tries | problems | bytes lost | journal left | read as before by a reader | restored by the next job | temporary files left |\n'
printf '|---|---|---|---|---|---|---|---|---|\n'
for job in ${KIVZIP_KILL_LOOP_JOBS:-create update freshen delete append extract}; do
  dir=$scratch/$job
  mkdir -p "$dir"
  "$runner" reset "$job" "$dir/fixture"
  # When the job starts and ends after the process starts: the earliest
  # start and the median end of five runs (one slow run on a loaded machine
  # would otherwise aim most kills after the job).
  # Jobs that write the new entry d.txt say when it starts to go out (for
  # an append in place: the old directory is overwritten from then until it
  # commits); every second kill comes between then and the end.
  from=999999 ends=() writes=()
  for _ in 1 2 3 4 5; do
    "$runner" run "$job" "$dir/fixture" >"$dir/run.out" 2>&1 || true
    read -r _ s < <(grep '^started' "$dir/run.out")
    read -r _ e _ < <(grep '^ended' "$dir/run.out")
    (( s < from )) && from=$s
    ends+=("$e")
    w=$(sed -n 's/^writing //p' "$dir/run.out")
    [[ -n "$w" ]] && writes+=("$w")
  done
  to=$(printf '%s\n' "${ends[@]}" | sort -n | sed -n 3p)
  write=
  (( ${#writes[@]} == 5 )) && write=$(printf '%s\n' "${writes[@]}" | sort -n | sed -n 1p)
  # Start-up before main() is not in the figures: aim a little later.
  from=$((from + 2)) to=$((to + 4))
  (( ${write:-0} > 0 && write < to )) || write=
  mid=0 tries=0 problems=0 lost=0 left=0 restored=0 read=0 journal=0
  while (( mid < kills )); do
    # Every second try the runner kills itself at a random moment after the
    # write began (the loop's own timing is too coarse for that stretch);
    # the loop's kill then comes after the job would have ended.
    r=$(( RANDOM * 32768 + RANDOM ))
    if [[ -n "$write" ]] && (( tries % 2 )); then
      KIVZIP_KILL_AFTER_WRITING_US=$(( r % ((to - write + 1) * 1000) )) \
        "$runner" run "$job" "$dir/fixture" >"$dir/run.out" 2>&1 &
      pid=$!
      sleep "$(awk -v to="$to" 'BEGIN { printf "%.3f", 2 * to / 1000 }')"
    else
      "$runner" run "$job" "$dir/fixture" >"$dir/run.out" 2>&1 &
      pid=$!
      sleep "$(awk -v r="$r" -v from="$from" -v to="$to" \
        'BEGIN { printf "%.3f", (from + r % (to - from + 1)) / 1000 }')"
    fi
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
    grep -q '^READ_AS_BEFORE' "$dir/check.out" && read=$((read + 1))
    grep -q '^JOURNAL' "$dir/check.out" && journal=$((journal + 1))
    if ! "$runner" finish "$job" "$dir/fixture" >"$dir/finish.out" 2>&1; then
      problems=$((problems + 1))
      head -c 400 "$dir/finish.out" >&2
    fi
    n=$(sed -n 's/^LEFTOVERS //p' "$dir/finish.out")
    left=$((left + ${n:-0}))
  done
  printf '| %s | %d | %d | %d | %d | %d | %d | %d | %d |\n' "$job" "$mid" "$tries" "$problems" \
    "$lost" "$journal" "$read" "$restored" "$left"
  total_kills=$((total_kills + mid)) total_problems=$((total_problems + problems))
  total_lost=$((total_lost + lost)) total_left=$((total_left + left))
done
printf '\nkills in jobs: %d, problems: %d, bytes lost: %d, temporary files left: %d\n' \
  "$total_kills" "$total_problems" "$total_lost" "$total_left"
[[ -z "${2:-}" ]] && rm -rf "$scratch"
(( total_problems == 0 ))
