#!/usr/bin/env bash
# Extraction of the bench tree stored as WinZip AES-256 entries, against
# `7zz x` on the same archives, in the same run:
#   bench/aes/run_bench.sh [BUILD_DIR] [SCRATCH_DIR]
# Archives (7zz a -tzip -mem=AES256): the tree stored (-mm=Copy) and
# deflated (-mm=Deflate -mx=5), each entry with its own salt, so every entry
# costs one key derivation. Each is extracted by the engine (through its
# entry point) and by `7zz x`, on all cores and on two (taskset -c 0,1); the
# best of three runs, into an emptied folder each time. The extracted tree is
# compared with the original once per archive.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
scratch=${2:-/tmp/kivzip-bench-aes}
engine=$build/engines/kivunzip.dll
[ -f "$engine" ] || { echo "no engine at $engine: build the kivunzip target first" >&2; exit 1; }
mkdir -p "$scratch"
"$top/bench/make_corpus.sh" "$scratch" >/dev/null
tree=$scratch/tree

# shellcheck source=../lib.sh
. "$top/bench/lib.sh"
driver=$scratch/unzip_driver
build_unzip_driver "$top" "$driver"
export KIVUNZIP_BENCH_PASSWORD='bench pass'

make_archive() {  # NAME 7ZZ-METHOD-OPTIONS...: made once
  local archive=$scratch/$1.zip
  shift
  [ -f "$archive" ] || (cd "$tree" && 7zz a -tzip -mem=AES256 -p"$KIVUNZIP_BENCH_PASSWORD" "$@" \
    -bso0 -bsp0 "$archive.tmp" . '-x!.done' >/dev/null && mv "$archive.tmp" "$archive")
}
make_archive aes256-stored -mm=Copy
make_archive aes256-deflated -mm=Deflate -mx=5

fresh_out() { rm -rf "$scratch/out" && mkdir -p "$scratch/out"; }
best() { best_of_three fresh_out "$@"; rm -rf "$scratch/out"; }
ours() { "$driver" extract "$engine" "$1" "$scratch/out"; }
peer() { 7zz x -y -bso0 -bsp0 -p"$KIVUNZIP_BENCH_PASSWORD" -o"$scratch/out" "$1"; }

echo "tree: $(find "$tree" -type f ! -name .done | wc -l) files, $(du -sh --exclude=.done "$tree" | cut -f1); machine: $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '| archive | size | 7zz x, all | kivunzip, all | speed-up | 7zz x, 2 cores | kivunzip, 2 cores | speed-up |\n'
printf '|---|---|---|---|---|---|---|---|\n'
for name in aes256-stored aes256-deflated; do
  archive=$scratch/$name.zip
  fresh_out
  ours "$archive" >/dev/null 2>&1 || { echo "extraction of $name failed" >&2; exit 1; }
  diff -r -x .done "$tree" "$scratch/out" >/dev/null || { echo "$name: extracted tree differs" >&2; exit 1; }
  pa=$(best peer "$archive")
  oa=$(best ours "$archive")
  p2=$(best taskset -c 0,1 7zz x -y -bso0 -bsp0 -p"$KIVUNZIP_BENCH_PASSWORD" -o"$scratch/out" "$archive")
  o2=$(best taskset -c 0,1 "$driver" extract "$engine" "$archive" "$scratch/out")
  printf '| %s | %s MB | %.2f s | %.2f s | %sx | %.2f s | %.2f s | %sx |\n' "$name" \
    "$(awk -v b="$(size "$archive")" 'BEGIN { printf "%.1f", b / 1e6 }')" \
    "$pa" "$oa" "$(ratio "$pa" "$oa")" "$p2" "$o2" "$(ratio "$p2" "$o2")"
done
