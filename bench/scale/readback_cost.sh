#!/usr/bin/env bash
# What the read-back of the new central directory costs on the update of an
# archive of many entries: the engine of BUILD against the same sources
# built without it (engines only, -DKIVZIP_BENCH_NO_READBACK=1, a benchmark
# build: the product always reads back), and optionally a BASELINE build's
# engine, in alternating runs of the same update through zip_driver.
# Prints the median task-clock (user + system CPU) of each, and with KIVZIP_READBACK_CALLGRIND=1 the instructions of one run each.
#   bench/scale/readback_cost.sh [BUILD] [SCRATCH] [BASELINE_BUILD]
# KIVZIP_SCALE_ARCHIVE: an archive made by make_archive.py (default: a new
# one of KIVZIP_SCALE_ENTRIES entries, 2,000,000). KIVZIP_READBACK_RUNS:
# runs of each engine (default 10).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$top/build}")
scratch=$(realpath "${2:-$(mktemp -d)}")
baseline=${3:-}
runs=${KIVZIP_READBACK_RUNS:-10}
mkdir -p "$scratch"
c++ -O2 -std=c++20 -I"$top" "$top/bench/zip/zip_driver.cpp" -o "$scratch/zip_driver" -ldl

# The same sources without the read-back.
nice cmake -S "$top" -B "$scratch/no-readback" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKIVZIP_ENGINES_ONLY=ON -DKIVZIP_BUILD_TESTS=OFF -DCMAKE_CXX_FLAGS=-DKIVZIP_BENCH_NO_READBACK=1 \
  >/dev/null
nice ninja -C "$scratch/no-readback" engines/kivzip.dll >/dev/null

archive=$scratch/many.zip
if [[ -n ${KIVZIP_SCALE_ARCHIVE:-} ]]; then
  cp "$KIVZIP_SCALE_ARCHIVE" "$archive"
else
  python3 "$top/bench/scale/make_archive.py" "$archive" "${KIVZIP_SCALE_ENTRIES:-2000000}" >/dev/null
fi
mkdir -p "$scratch/new" && echo "one new file" >"$scratch/new/new.txt"

engines=("$build/engines/kivzip.dll" "$scratch/no-readback/engines/kivzip.dll")
names=(with without)
if [[ -n $baseline ]]; then
  engines+=("$(realpath "$baseline")/engines/kivzip.dll")
  names+=(baseline)
fi

echo "load before: $(uptime)"
: >"$scratch/times"
for ((i = 0; i < runs; ++i)); do
  for k in "${!engines[@]}"; do
    cp "$archive" "$scratch/u.zip"
    sync
    perf stat -x, -e task-clock -o "$scratch/stat" \
      "$scratch/zip_driver" "${engines[$k]}" "$scratch/u.zip" "$scratch/new" 6 new.txt 2>/dev/null
    echo "${names[$k]} $(grep task-clock "$scratch/stat" | cut -d, -f1)" >>"$scratch/times"
  done
done
for name in "${names[@]}"; do
  grep "^$name " "$scratch/times" | awk '{print $2}' | sort -n |
    awk -v n="$name" '{c[NR] = $1} END {m = int((NR + 1) / 2);
      printf "%-9s task-clock median %.1f ms (least %.1f, most %.1f, %d runs)\n", n, c[m], c[1], c[NR], NR}'
done
echo "load after: $(uptime)"

if [[ ${KIVZIP_READBACK_CALLGRIND:-0} == 1 ]]; then
  for k in "${!engines[@]}"; do
    cp "$archive" "$scratch/u.zip"
    valgrind --tool=callgrind --callgrind-out-file="$scratch/callgrind.${names[$k]}" \
      "$scratch/zip_driver" "${engines[$k]}" "$scratch/u.zip" "$scratch/new" 6 new.txt 2>&1 |
      sed -n "s/.*Collected : /${names[$k]} instructions: /p"
  done
fi
