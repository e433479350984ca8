#!/usr/bin/env bash
# Extraction of the bench tree stored as WinZip AES-256 entries, against
# `7zz x` on the same archives, in the same run:
#   bench/aes/run_bench.sh [BUILD_DIR] [SCRATCH_DIR]
# Archives (7zz a -tzip -mem=AES256): the tree stored (-mm=Copy) and
# deflated (-mm=Deflate -mx=5), each entry with its own salt, so every entry
# costs one key derivation. Each is extracted by the engine (through its
# entry point) and by `7zz x`, on all cores and on two (taskset -c 0,1); the
# best of three runs, into an emptied folder each time. The extracted tree is
# compared with the original once per archive. Last, the cost of one key
# derivation alone (kdf_cost.cpp).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
scratch=${2:-/tmp/kivzip-bench-aes}

# shellcheck source=../lib.sh
. "$top/bench/lib.sh"
extraction_setup "$top" "$build" "$scratch"
export KIVUNZIP_BENCH_PASSWORD='bench pass'

make_archive() {  # NAME 7ZZ-METHOD-OPTIONS...: made once
  local archive=$scratch/$1.zip
  shift
  [ -f "$archive" ] || (cd "$tree" && 7zz a -tzip -mem=AES256 -p"$KIVUNZIP_BENCH_PASSWORD" "$@" \
    -bso0 -bsp0 "$archive.tmp" . '-x!.done' >/dev/null && mv "$archive.tmp" "$archive")
}
make_archive aes256-stored -mm=Copy
make_archive aes256-deflated -mm=Deflate -mx=5

seven_flags=(-p"$KIVUNZIP_BENCH_PASSWORD")
extraction_table "$scratch" aes256-stored aes256-deflated

# What one key costs by itself, on one core, and the floor under it.
c++ -O2 -std=c++20 "$top/bench/aes/kdf_cost.cpp" -o "$scratch/kdf_cost" $(pkg-config --cflags --libs nettle)
taskset -c 0 "$scratch/kdf_cost"
