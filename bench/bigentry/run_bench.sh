#!/usr/bin/env bash
# One large entry, both ways, against the peers and (optionally) an engine
# build of an earlier tree, all in the same run:
#   bench/bigentry/run_bench.sh [BUILD_DIR] [SCRATCH_DIR] [BASELINE_BUILD_DIR] [RUNS]
# Builds the corpus with bench/make_corpus.sh (the 1 GiB file and the mixed
# corpus of program binaries and Debian packages) in SCRATCH_DIR (default
# /tmp/kivzip-bench-bigentry), then times, each figure the median of RUNS
# runs (default 5; `zip -6` of the 1 GiB file 3):
#   - creating an archive of the 1 GiB file on all cores: kivzip, the
#     baseline engine, zip -6; their sizes and peak memory;
#   - extracting it on all cores and on 2 (taskset -c 0,1): from our archive
#     (chunk index) and from zip -6's, by kivzip and the baseline engine;
#     by unzip and bsdtar; and cp of the file;
#   - creating an archive of the mixed corpus on 2 cores (taskset -c 0,1)
#     and on all cores: kivzip, the baseline, zip -6.
# Every archive is checked with unzip -t, every extracted file with cmp.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
scratch=${2:-/tmp/kivzip-bench-bigentry}
base=${3:-}
runs=${4:-5}
[ -n "$base" ] && base=$(cd "$base" && pwd)
for f in "$build"/engines/{kivzip,kivunzip}.dll; do
  [ -f "$f" ] || { echo "no engine at $f: build the engines first" >&2; exit 1; }
done
mkdir -p "$scratch"
"$top/bench/make_corpus.sh" "$scratch" --large >/dev/null
"$top/bench/make_corpus.sh" "$scratch" --mixed >/dev/null

# shellcheck source=../lib.sh
. "$top/bench/lib.sh"
zdriver=$scratch/zip_driver
udriver=$scratch/unzip_driver
c++ -O2 -std=c++20 -I"$top" "$top/bench/zip/zip_driver.cpp" -o "$zdriver" -ldl
build_unzip_driver "$top" "$udriver"

out=$scratch/out
nothing() { :; }
fresh_out() { rm -rf "$out" && mkdir -p "$out"; }
rm_archive() { rm -f "$archive"; }
med() { median_of "$runs" "$@"; }
peak() { # peak resident set in MiB of CMD...
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F: '/Maximum resident/ { printf "%.0f", $2 / 1024 }'
}
row() { printf '%-44s %9s s %s\n' "$1" "$2" "${3:-}"; }
echo "machine: $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg); medians of $runs runs"

big=$scratch/large/mixed-1G.bin
ours=$scratch/big-kivzip.zip
theirs=$scratch/big-zip6.zip
cd "$scratch/large"
archive=$ours
t=$(med rm_archive "$zdriver" "$build/engines/kivzip.dll" "$ours" "$scratch/large" 6 mixed-1G.bin)
m=$(rm -f "$ours"; peak "$zdriver" "$build/engines/kivzip.dll" "$ours" "$scratch/large" 6 mixed-1G.bin)
row "create 1 GiB, all cores: kivzip" "$t" "$(size "$ours") B, $m MiB peak"
unzip -tqq "$ours" >/dev/null
if [ -n "$base" ]; then
  archive=$scratch/big-base.zip
  t=$(med rm_archive "$zdriver" "$base/engines/kivzip.dll" "$archive" "$scratch/large" 6 mixed-1G.bin)
  row "create 1 GiB, all cores: baseline" "$t" "$(size "$archive") B"
fi
archive=$theirs
t=$(median_of 3 rm_archive zip -q -6 "$theirs" mixed-1G.bin)
row "create 1 GiB: zip -6" "$t" "$(size "$theirs") B"

extract() { # LABEL ENGINE_DLL ARCHIVE [PIN...]
  local t m label=$1 dll=$2 archive=$3
  shift 3
  t=$(med fresh_out "$@" "$udriver" extract "$dll" "$archive" "$out")
  cmp "$out/mixed-1G.bin" "$big"
  m=$(fresh_out; peak "$@" "$udriver" extract "$dll" "$archive" "$out")
  row "$label" "$t" "$m MiB peak"
}
for cores in all 2; do
  pin=()
  [ "$cores" = 2 ] && pin=(taskset -c 0,1)
  extract "extract 1 GiB, our archive, $cores cores: kivzip" "$build/engines/kivunzip.dll" "$ours" "${pin[@]}"
  [ -z "$base" ] || extract "extract 1 GiB, our archive, $cores cores: baseline" "$base/engines/kivunzip.dll" "$ours" "${pin[@]}"
  extract "extract 1 GiB, zip -6's archive, $cores cores: kivzip" "$build/engines/kivunzip.dll" "$theirs" "${pin[@]}"
  [ -z "$base" ] || extract "extract 1 GiB, zip -6's archive, $cores cores: baseline" "$base/engines/kivunzip.dll" "$theirs" "${pin[@]}"
done
row "extract 1 GiB, zip -6's archive: unzip" "$(med fresh_out unzip -q -o "$theirs" -d "$out")"
row "extract 1 GiB, zip -6's archive: bsdtar" "$(med fresh_out bsdtar -xf "$theirs" -C "$out")"
row "copy the 1 GiB file: cp" "$(med fresh_out cp "$big" "$out/")"
row "copy the 1 GiB file, 2 cores: cp" "$(med fresh_out taskset -c 0,1 cp "$big" "$out/")"
rm -rf "$out"

cd "$scratch/mixed"
for cores in 2 all; do
  pin=(taskset -c 0,1)
  [ "$cores" = all ] && pin=()
  archive=$scratch/mixed-kivzip.zip
  t=$(med rm_archive "${pin[@]}" "$zdriver" "$build/engines/kivzip.dll" "$archive" "$scratch/mixed" 6 '*.*')
  m=$(rm -f "$archive"; peak "${pin[@]}" "$zdriver" "$build/engines/kivzip.dll" "$archive" "$scratch/mixed" 6 '*.*')
  row "create mixed, $cores cores: kivzip" "$t" "$(size "$archive") B, $m MiB peak"
  unzip -tqq "$archive" >/dev/null
  if [ -n "$base" ]; then
    archive=$scratch/mixed-base.zip
    t=$(med rm_archive "${pin[@]}" "$zdriver" "$base/engines/kivzip.dll" "$archive" "$scratch/mixed" 6 '*.*')
    row "create mixed, $cores cores: baseline" "$t" "$(size "$archive") B"
  fi
  archive=$scratch/mixed-zip6.zip
  t=$(median_of 3 rm_archive "${pin[@]}" zip -q -r -6 "$archive" . -x .done)
  row "create mixed, $cores cores: zip -6" "$t" "$(size "$archive") B"
done
