#!/usr/bin/env bash
# Small entries of large declared decoder states, extracted by kivzip beside
# `7zz x` and `bsdtar -x` in the same run:
#   bench/windows/run_bench.sh [BUILD_DIR] [SCRATCH_DIR] [BASELINE_BUILD_DIR]
# Archives of 4 and 16 entries of 33 KB whose Zstandard frames declare a
# 1 GiB window (zstd --long=30 from a pipe: no content size), and of 4
# streamed entries (34 MB each) of the same window, by the test support's
# tests/support/python/window_zip.py. Each tool extracts each archive into an
# emptied folder on four cores (taskset -c 0-3), the best of three runs by
# wall time, and peak resident memory (GNU time's %M) of that run; then the
# least address space it extracts in (what `ulimit -v` must allow, found by
# halving a prlimit --as). kivzip runs with
# KIVZIP_ZSTD_WINDOW_LOG=30 (its default refuses windows above 128 MiB). A
# tool that fails an archive is shown as failed with its status. With
# BASELINE_BUILD_DIR, that build's kivzip runs too (an older engine).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
scratch=${2:-/tmp/kivzip-bench-windows}
baseline=${3:-}
mkdir -p "$scratch"
export KIVZIP_SYSTEM_DIR="$scratch/system" KIVZIP_USER_STORE="$scratch/user.db" \
  KIVZIP_MACHINE_STORE="$scratch/machine.db" KIVZIP_ZSTD_WINDOW_LOG=30

make_archive() {  # NAME COUNT SIZE
  [ -f "$scratch/$1.zip" ] ||
    python3 "$top/tests/support/python/window_zip.py" "$scratch/$1.zip" "$scratch/$1.src" \
      zstd 30 "$2" "$3"
}
make_archive x4 4 33000
make_archive x16 16 33000
make_archive streamed-x4 4 34000000

# run_peak CMD...: runs CMD, prints "STATUS SECONDS RSS_KB" and keeps what it
# said in $scratch/said.
run_peak() {
  local t0 t1 status=0
  t0=$(date +%s.%N)
  /usr/bin/time -f '%M' -o "$scratch/rss" "$@" >"$scratch/said" 2>&1 || status=$?
  t1=$(date +%s.%N)
  echo "$status $(echo "$t0 $t1" | awk '{printf "%.3f", $2 - $1}') $(tail -1 "$scratch/rss")"
}

# least_space CMD...: the smallest address-space limit (prlimit --as, in
# steps of 16 MiB up to 16 GiB) under which CMD succeeds; what `ulimit -v`
# must allow it.
least_space() {
  local lo=0 hi=1024 mid  # in 16 MiB steps
  while ((hi - lo > 1)); do
    mid=$(((lo + hi) / 2))
    rm -rf "$scratch/out" && mkdir -p "$scratch/out"
    if prlimit --as=$((mid << 24)) "$@" >/dev/null 2>&1; then hi=$mid; else lo=$mid; fi
  done
  echo $((hi * 16))
}

# best_run NAME CMD...: the tree extracted from archive NAME is compared; the best of three by time, as "STATUS SECONDS RSS", then
# the least address space; a failure is kept as the result, with what the
# tool said.
best_run() {
  local best="" r name=$1
  shift
  for _ in 1 2 3; do
    rm -rf "$scratch/out" && mkdir -p "$scratch/out"
    r=$(run_peak "$@")
    if [[ ${r%% *} != 0 ]]; then
      echo "$r - $(head -1 "$scratch/said")"
      return
    fi
    if [[ -z $best ]] || awk -v a="$r" -v b="$best" 'BEGIN {split(a, x); split(b, y); exit !(x[2] < y[2])}'; then
      best=$r
    fi
  done
  diff -r "$scratch/$name.src" "$scratch/out" >/dev/null ||
    { echo "$* : extracted tree differs" >&2; exit 1; }
  echo "$best $(least_space "$@")"
}

# show TOOL ARCHIVE RESULT: one table row.
show() {
  local status seconds rss space said
  read -r status seconds rss space said <<<"$3"
  if [[ $status != 0 ]]; then
    echo "| $2 | $1 | failed (status $status: $said) | | |"
    return
  fi
  echo "| $2 | $1 | $seconds s | $((rss / 1024)) MiB | $space MiB |"
}

cores=0-3
echo "machine: $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg); kivzip $(git -C "$top" rev-parse --short HEAD)"
echo "| archive | tool | time | peak RSS | least address space (ulimit -v) |"
echo "|---|---|---|---|---|"
for name in x4 x16 streamed-x4; do
  archive=$scratch/$name.zip
  show "kivzip" "$name" "$(best_run "$name" taskset -c $cores "$build/bin/kivzip" extract "$archive" -d "$scratch/out")"
  if [[ -n $baseline ]]; then
    show "kivzip (baseline)" "$name" \
      "$(best_run "$name" taskset -c $cores "$baseline/bin/kivzip" extract "$archive" -d "$scratch/out")"
  fi
  show "7zz x" "$name" "$(best_run "$name" taskset -c $cores 7zz x -y -bso0 -bsp0 -o"$scratch/out" "$archive")"
  show "bsdtar" "$name" "$(best_run "$name" taskset -c $cores bsdtar -xf "$archive" -C "$scratch/out")"
done
rm -rf "$scratch/out"
