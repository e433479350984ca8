#!/usr/bin/env bash
# Extraction of the bench tree in each method beyond deflate, against 7zz,
# in the same run:
#   bench/methods/run_bench.sh [BUILD_DIR] [SCRATCH_DIR] [BASELINE_ENGINE]
# Archives: 7zz writes Deflate64, BZip2, LZMA and XZ entries; zstd_zip.py
# (the zstd tool per file) writes Zstandard ones; zip -6 the deflated one.
# Each is extracted by the engine (through its entry point) and by
# `7zz x`, on all cores and on two (taskset -c 0,1); the best of three runs,
# into an emptied folder each time. Every extracted tree is compared with the
# original once. Then the CPU each decoder takes alone (below).
# BASELINE_ENGINE, another kivunzip.dll (the one before a change), is timed
# on the deflated archive beside this build's engine.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
scratch=${2:-/tmp/kivzip-bench-methods}
baseline=${3:-}

# shellcheck source=../lib.sh
. "$top/bench/lib.sh"
extraction_setup "$top" "$build" "$scratch"

make_archive() {  # NAME COMMAND...: run in the tree, once
  local archive=$scratch/$1.zip
  shift
  [ -f "$archive" ] || (cd "$tree" && "$@" "$archive.tmp" && mv "$archive.tmp" "$archive")
}
seven() { 7zz a -tzip -mm="$1" -bso0 -bsp0 "$2" . '-x!.done' >/dev/null; }
make_archive deflated sh -c 'zip -q -r -6 "$0" . -x .done'
for m in Deflate64 BZip2 LZMA XZ; do
  make_archive "$(echo "$m" | tr 'A-Z' 'a-z')" seven "$m"
done
make_archive zstd sh -c 'python3 "$0" . "$1"' "$top/bench/methods/zstd_zip.py"

seven_flags=()
extraction_table "$scratch" deflated deflate64 bzip2 lzma xz zstd

# What each decoder costs by itself: test mode (every entry decoded and
# checked, nothing written) on one core, user + system CPU seconds, the least
# of three runs, for `7zz t` and the engine. The ratio bounds what two cores
# can give: the engine on two against `7zz x` on one.
cpu_of() {  # CMD...: its user + system seconds
  local TIMEFORMAT='%U %S' t
  t=$({ time "$@" >/dev/null 2>&1; } 2>&1) || { echo "failed: $*" >&2; exit 1; }
  echo "$t" | awk '{ printf "%.2f", $1 + $2 }'
}
least_cpu() { for _ in 1 2 3; do cpu_of "$@"; echo; done | sort -g | head -1; }
echo
echo "| archive | 7zz t, 1 core, CPU | kivunzip test, 1 core, CPU | ratio |"
echo "|---|---|---|---|"
for name in deflated deflate64 bzip2 lzma xz zstd; do
  archive=$scratch/$name.zip
  pc=$(least_cpu taskset -c 0 7zz t -bso0 -bsp0 "$archive")
  oc=$(least_cpu taskset -c 0 "$driver" test "$engine" "$archive")
  echo "| $name | $pc s | $oc s | $(ratio "$oc" "$pc") |"
done

fresh_out() { rm -rf "$scratch/out" && mkdir -p "$scratch/out"; }
best() { best_of_three fresh_out "$@"; rm -rf "$scratch/out"; }
ours() { "$driver" extract "$engine" "$1" "$scratch/out"; }
if [ -n "$baseline" ]; then
  archive=$scratch/deflated.zip
  ba=$(best "$driver" extract "$baseline" "$archive" "$scratch/out")
  oa=$(best ours "$archive")
  b2=$(best taskset -c 0,1 "$driver" extract "$baseline" "$archive" "$scratch/out")
  o2=$(best taskset -c 0,1 "$driver" extract "$engine" "$archive" "$scratch/out")
  echo "deflated, baseline engine: all cores ${ba}s vs ${oa}s ($(ratio "$ba" "$oa")x), 2 cores ${b2}s vs ${o2}s ($(ratio "$b2" "$o2")x)"
fi
