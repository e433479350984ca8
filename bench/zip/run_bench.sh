#!/usr/bin/env bash
# Zip engine benchmark against zip, in the same run:
#   bench/zip/run_bench.sh [BUILD_DIR] [SCRATCH_DIR]
# Builds the corpus with bench/make_corpus.sh in SCRATCH_DIR (outside the
# repository; default /tmp/kivzip-bench-zip), then times creating an archive of
# the tree at level 6 (all cores and two cores), and of the 1 GiB file, with
# `zip -6` alongside; reports archive sizes and the engine's peak memory. Each
# time is the best of three runs; the archive is removed before each run.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)  # absolute: the jobs run in other folders
scratch=${2:-/tmp/kivzip-bench-zip}
engine=$build/engines/kivzip.dll
[ -f "$engine" ] || { echo "no engine at $engine: build the kivzip_engine target first" >&2; exit 1; }
mkdir -p "$scratch"
"$top/bench/make_corpus.sh" "$scratch" --large >/dev/null
driver=$scratch/zip_driver
c++ -O2 -std=c++20 -I"$top" "$top/bench/zip/zip_driver.cpp" -o "$driver" -ldl
rm -f "$scratch/tree/.done.zip"

# shellcheck source=../lib.sh
. "$top/bench/lib.sh"
remove_out() { rm -f "$best_out"; }
# best OUT CMD...: removes OUT before each of three runs, prints the best wall time
best() { best_out=$1; shift; best_of_three remove_out "$@"; }
peak() { # peak resident set in MiB of CMD...
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F: '/Maximum resident/ { printf "%.0f", $2 / 1024 }'
}

kz=$scratch/kivzip.zip
iz=$scratch/zip.zip
cd "$scratch/tree"
cores=$(nproc)
t_zip=$(best "$iz" zip -r -q -6 "$iz" . -x .done)
t_kz=$(best "$kz" "$driver" "$engine" "$kz" "$scratch/tree" 6 '*.*')
s_zip=$(size "$iz"); s_kz=$(size "$kz")
t_zip2=$(best "$iz" taskset -c 0,1 zip -r -q -6 "$iz" . -x .done)
t_kz2=$(best "$kz" taskset -c 0,1 "$driver" "$engine" "$kz" "$scratch/tree" 6 '*.*')
m_tree=$(rm -f "$kz"; peak "$driver" "$engine" "$kz" "$scratch/tree" 6 '*.*')
unzip -tqq "$kz" >/dev/null

cd "$scratch/large"
bz=$scratch/big-kivzip.zip
bi=$scratch/big-zip.zip
t_bzip=$(best "$bi" zip -q -6 "$bi" mixed-1G.bin)
t_bkz=$(best "$bz" "$driver" "$engine" "$bz" "$scratch/large" 6 mixed-1G.bin)
s_bzip=$(size "$bi"); s_bkz=$(size "$bz")
m_big=$(rm -f "$bz"; peak "$driver" "$engine" "$bz" "$scratch/large" 6 mixed-1G.bin)
unzip -tqq "$bz" >/dev/null

echo "tree, level 6, $cores cores: zip ${t_zip}s, kivzip ${t_kz}s, $(ratio "$t_zip" "$t_kz")x faster"
echo "tree, level 6, 2 cores:      zip ${t_zip2}s, kivzip ${t_kz2}s, $(ratio "$t_zip2" "$t_kz2")x faster"
echo "tree archive size: zip $s_zip, kivzip $s_kz bytes ($(ratio "$s_kz" "$s_zip") of zip's)"
echo "1 GiB file, level 6:         zip ${t_bzip}s, kivzip ${t_bkz}s, $(ratio "$t_bzip" "$t_bkz")x faster"
echo "1 GiB archive size: zip $s_bzip, kivzip $s_bkz bytes ($(ratio "$s_bkz" "$s_bzip") of zip's)"
echo "kivzip peak memory: tree ${m_tree} MiB, 1 GiB file ${m_big} MiB"
