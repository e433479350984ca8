#!/usr/bin/env bash
# Unzip engine benchmark against unzip, in the same run:
#   bench/unzip/run_bench.sh [BUILD_DIR] [SCRATCH_DIR]
# Builds the corpus with bench/make_corpus.sh in SCRATCH_DIR (outside the
# repository; default /tmp/kivzip-bench-unzip), zips it with `zip -r -6`, then
# times extraction (all cores and two cores), listing, and a 1 GiB
# single-entry archive with its peak memory. Each figure is the best of
# three runs; extraction targets are removed between runs.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)  # absolute: the jobs run in other folders
scratch=${2:-/tmp/kivzip-bench-unzip}
engine=$build/engines/kivunzip.dll
[ -f "$engine" ] || { echo "no engine at $engine: build the kivunzip target first" >&2; exit 1; }
mkdir -p "$scratch"
"$top/bench/make_corpus.sh" "$scratch" --large >/dev/null

# shellcheck source=../lib.sh
. "$top/bench/lib.sh"
driver=$scratch/unzip_driver
build_unzip_driver "$top" "$driver"

corpus=$scratch/corpus.zip
big=$scratch/big.zip
[ -f "$corpus" ] || (cd "$scratch/tree" && zip -q -r -6 "$corpus" . -x .done)
[ -f "$big" ] || (cd "$scratch/large" && zip -q -6 "$big" mixed-1G.bin)

fresh_out() { rm -rf "$scratch/out" && mkdir -p "$scratch/out"; }
# best CMD...: the best of three runs, each into an empty folder
best() { best_of_three fresh_out "$@"; rm -rf "$scratch/out"; }

cpus=$(nproc)
files=$(unzip -Z1 "$corpus" | wc -l)
echo "corpus: $files entries, $(du -h "$corpus" | cut -f1) zipped; machine: $cpus CPUs"

ours=$(best "$driver" extract "$engine" "$corpus" "$scratch/out")
theirs=$(best unzip -q -o "$corpus" -d "$scratch/out")
echo "extract, all cores:  kivunzip ${ours}s  unzip ${theirs}s  speed-up $(ratio "$theirs" "$ours")x"

ours2=$(best taskset -c 0,1 "$driver" extract "$engine" "$corpus" "$scratch/out")
theirs2=$(best taskset -c 0,1 unzip -q -o "$corpus" -d "$scratch/out")
echo "extract, 2 cores:    kivunzip ${ours2}s  unzip ${theirs2}s  speed-up $(ratio "$theirs2" "$ours2")x"

oursl=$(best "$driver" list "$engine" "$corpus")
theirsl=$(best unzip -l "$corpus")
echo "list:                kivunzip ${oursl}s  unzip ${theirsl}s  speed-up $(ratio "$theirsl" "$oursl")x"

oursb=$(best "$driver" extract "$engine" "$big" "$scratch/out")
theirsb=$(best unzip -q -o "$big" -d "$scratch/out")
echo "1 GiB entry:         kivunzip ${oursb}s  unzip ${theirsb}s  speed-up $(ratio "$theirsb" "$oursb")x"

peak() {
  rm -rf "$scratch/out"; mkdir -p "$scratch/out"
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F: '/Maximum resident/ {printf "%.0f MiB", $2 / 1024}'
  rm -rf "$scratch/out"
}
echo "1 GiB peak memory:   kivunzip $(peak "$driver" extract "$engine" "$big" "$scratch/out")  unzip $(peak unzip -q -o "$big" -d "$scratch/out")"
echo "streaming inflate back ends on the 1 GiB entry (decode + CRC only):"
"$driver" inflate "$big"
