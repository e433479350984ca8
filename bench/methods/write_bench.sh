#!/usr/bin/env bash
# Writing a tree in each method beyond deflate: the zip engine through its
# extension interface (ext_zip_driver.cpp) against `7zz a -tzip -mm=METHOD`,
# in the same run, each at its default level, all cores; the best of RUNS
# wall times, and the archive sizes. Every archive the engine writes is
# checked by `7zz t` once.
#   bench/methods/write_bench.sh [BUILD] [SCRATCH] [TREE]
# TREE: the folder archived (default: a copy of /usr/include in SCRATCH).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$top/build}")
scratch=$(realpath "${2:-$(mktemp -d)}")
tree=${3:-$scratch/tree}
runs=${KIVZIP_WRITE_RUNS:-3}
mkdir -p "$scratch"
c++ -O2 -std=c++20 -I"$top" "$top/bench/methods/ext_zip_driver.cpp" -o "$scratch/ext_zip_driver" -ldl
if [[ ! -d $tree ]]; then
  mkdir -p "$tree" && cp -r /usr/include/. "$tree/"
fi
echo "tree: $(find "$tree" -type f | wc -l) files, $(du -sb "$tree" | cut -f1) bytes; $(nproc) CPUs"
echo "load before: $(uptime)"

best() {  # COMMAND...: the least wall time of $runs runs, in seconds
  local least=
  for ((i = 0; i < runs; ++i)); do
    rm -f "$scratch/out.zip"
    local t0 t1
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    t1=$(date +%s.%N)
    least=$(awk -v a="$least" -v b="$(echo "$t1 - $t0" | bc)" 'BEGIN {print (a == "" || b < a) ? b : a}')
  done
  echo "$least"
}

printf '| method | 7zz a | size | kivzip | size | speed-up | size against 7zz |\n|---|---|---|---|---|---|---|\n'
for m in BZip2:3 LZMA:4 XZ:5 Zstd:6; do
  name=${m%:*} value=${m#*:}
  ours=$(best "$scratch/ext_zip_driver" "$build/engines/kivzip.dll" "$scratch/out.zip" "$tree" "$value" 0)
  our_size=$(stat -c %s "$scratch/out.zip")
  7zz t "$scratch/out.zip" >/dev/null || { echo "7zz t refuses our $name archive" >&2; exit 1; }
  if (cd "$tree" && 7zz a -tzip -mm="$name" -bso0 -bsp0 "$scratch/probe.zip" . >/dev/null 2>&1); then
    rm -f "$scratch/probe.zip"
    peer=$(cd "$tree" && best 7zz a -tzip -mm="$name" -bso0 -bsp0 "$scratch/out.zip" .)
    peer_size=$(stat -c %s "$scratch/out.zip")
    awk -v n="$name" -v p="$peer" -v ps="$peer_size" -v o="$ours" -v os="$our_size" 'BEGIN {
      printf "| %s | %.2f s | %d | %.2f s | %d | %.2fx | %.3f |\n", n, p, ps, o, os, p / o, os / ps }'
  else
    rm -f "$scratch/probe.zip"
    awk -v n="$name" -v o="$ours" -v os="$our_size" 'BEGIN {
      printf "| %s | (7zz does not write it) | | %.2f s | %d | | |\n", n, o, os }'
  fi
done
echo "load after: $(uptime)"
