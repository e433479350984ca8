#!/usr/bin/env bash
# `kivzip list` against `unzip -l`, the whole process each time (start-up
# included), in the same run:
#   bench/listing/run_bench.sh [BUILD] [SCRATCH] [MANY_ZIP]
# The tree archive (bench/make_corpus.sh's tree, zipped by `zip -r -6`) is
# listed RUNS times by each tool in turn (default 21), on all cores and on two
# (taskset -c 0,1); each figure is the median. MANY_ZIP (for example the
# archive of bench/scale/make_archive.py) is listed once by each, with peak
# memory. Both listings are checked to name the same files as `unzip -Z1`.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$top/build}")
scratch=${2:-/tmp/kivzip-bench-listing}
many=${3:-}
runs=${KIVZIP_LISTING_RUNS:-21}
# shellcheck source=../lib.sh
. "$top/bench/lib.sh"
host_setup "$top" "$build" "$scratch"
# The tool's own default platform: a user's shell sets none.
unset QT_QPA_PLATFORM

# Every file entry of the archive, as each tool lists it (names only).
check_names() {
  local archive=$1
  unzip -Z1 "$archive" | grep -v '/$' | sort >"$scratch/names.unzip"
  "$kivzip" list --json "$archive" |
    python3 -c 'import json, sys
for line in sys.stdin:
    e = json.loads(line)
    print((e["folder"] + "/" if e["folder"] else "") + e["name"])' | sort >"$scratch/names.kivzip"
  cmp -s "$scratch/names.unzip" "$scratch/names.kivzip" ||
    { echo "kivzip list and unzip -Z1 name different files in $archive" >&2; exit 1; }
}

# seconds CMD...: wall time of one run, output discarded.
seconds() {
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  t1=$(date +%s.%N)
  echo "$t0 $t1" | awk '{printf "%.4f\n", $2 - $1}'
}

check_names "$ref"
"$kivzip" list "$ref" >/dev/null  # engines written out, settings store made
entries=$(unzip -Z1 "$ref" | wc -l)
echo "tree archive: $entries entries, $(size "$ref") bytes; $runs runs each, turn about; load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| job | cores | unzip -l (median) | kivzip list (median) | speed-up | target |"
echo "|---|---|---|---|---|---|"
for cores in all two; do
  pin=()
  [ "$cores" = two ] && pin=(taskset -c 0,1)
  : >"$scratch/t.unzip"
  : >"$scratch/t.kivzip"
  for ((i = 0; i < runs; ++i)); do
    seconds "${pin[@]}" unzip -l "$ref" >>"$scratch/t.unzip"
    seconds "${pin[@]}" "$kivzip" list "$ref" >>"$scratch/t.kivzip"
  done
  tu=$(median <"$scratch/t.unzip")
  tk=$(median <"$scratch/t.kivzip")
  echo "| list the tree archive | $cores | $tu s | $tk s | $(ratio "$tu" "$tk")x | >= 2x |"
done
echo
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

if [ -n "$many" ]; then
  check_names "$many"
  measure() {  # CMD...: "seconds peak-MiB" of one run
    /usr/bin/time -f '%e %M' -o "$scratch/time.out" "$@" >/dev/null 2>&1 ||
      { echo "failed: $*" >&2; exit 1; }
    awk '{printf "%s %.0f\n", $1, $2 / 1024}' "$scratch/time.out"
  }
  read -r su mu < <(measure unzip -l "$many")
  read -r sk mk < <(measure "$kivzip" list "$many")
  echo
  echo "| job | unzip -l | kivzip list | speed-up | target |"
  echo "|---|---|---|---|---|"
  echo "| list $(unzip -Z1 "$many" | wc -l) entries | $su s, $mu MiB | $sk s, $mk MiB | $(ratio "$su" "$sk")x | >= 1x |"
fi
