#!/usr/bin/env bash
# An archive of many small entries (2,000,000 unless KIVZIP_SCALE_ENTRIES
# says otherwise; a central directory of about 128 MB): listed, extracted and
# updated with one new file, by kivzip and by the peers, in the same run.
# Wall time and peak memory (maximum resident set) of one run each: the
# heavy jobs take minutes, and the machine's cache is warm after the first.
#   bench/scale/run_bench.sh [BUILD] [SCRATCH]
# KIVZIP_SCALE_ARCHIVE: a copy of this archive (made by make_archive.py with
# KIVZIP_SCALE_ENTRIES entries) instead of a new one. KIVZIP_SCALE_JOBS: the
# jobs to run, of "list extract update" (default all).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$top/build}")
scratch=${2:-$(mktemp -d)}
entries=${KIVZIP_SCALE_ENTRIES:-2000000}
source "$top/bench/lib.sh"
kivzip=$build/bin/kivzip
engines=$build/engines
mkdir -p "$scratch"
build_unzip_driver "$top" "$scratch/unzip_driver"
c++ -O2 -std=c++20 -I"$top" "$top/bench/zip/zip_driver.cpp" -o "$scratch/zip_driver" -ldl

jobs=${KIVZIP_SCALE_JOBS:-list extract update}
archive=$scratch/many.zip
if [[ -n "${KIVZIP_SCALE_ARCHIVE:-}" ]]; then
  cp "$KIVZIP_SCALE_ARCHIVE" "$archive"
  # The central directory's size, from the ZIP64 end record the locator
  # in front of the end record points at.
  cd_size=$(python3 -c '
import struct, sys
f = open(sys.argv[1], "rb"); f.seek(-42, 2); tail = f.read()
f.seek(struct.unpack("<Q", tail[8:16])[0] + 40); print(struct.unpack("<Q", f.read(8))[0])
' "$archive")
else
  cd_size=$(python3 "$top/bench/scale/make_archive.py" "$archive" "$entries")
fi
echo "archive: $entries entries, $(size "$archive") bytes, central directory $cd_size bytes"

# measure NAME CMD...: one run; prints "seconds peak-KiB" and keeps it in $NAME.
measure() {
  local name=$1 out
  shift
  /usr/bin/time -f '%e %M' -o "$scratch/time.out" "$@" >/dev/null 2>&1 ||
    { echo "failed: $*" >&2; exit 1; }
  out=$(tail -1 "$scratch/time.out")
  printf -v "$name" '%s' "$out"
  echo "$name: $out ($*)" >&2
}
secs() { echo "${1% *}"; }
mib() { awk -v k="${1#* }" 'BEGIN { printf "%.0f", k / 1024 }'; }

export QT_QPA_PLATFORM=offscreen LANG=C.UTF-8
echo "load before: $(uptime)"
if [[ " $jobs " == *" list "* ]]; then
  measure l_unzip unzip -l "$archive"
  measure l_engine "$scratch/unzip_driver" list "$engines/kivunzip.dll" "$archive"
  measure l_cli "$kivzip" list "$archive"
fi

if [[ " $jobs " == *" extract "* ]]; then
  rm -rf "$scratch/x1" "$scratch/x2"
  measure x_unzip unzip -q -o "$archive" -d "$scratch/x1"
  measure x_cli "$kivzip" extract "$archive" -q -o -d "$scratch/x2"
  n1=$(find "$scratch/x1" -type f | wc -l) n2=$(find "$scratch/x2" -type f | wc -l)
  [[ $n1 == "$entries" && $n2 == "$entries" ]] || { echo "extracted $n1 and $n2 files" >&2; exit 1; }
  # The same bytes, not only as many files.
  diff -rq "$scratch/x1" "$scratch/x2" >/dev/null || { echo "extracted trees differ" >&2; exit 1; }
  # The engine alone (no control): what of kivzip's time and memory is its
  # own (KIVZIP_SCALE_ENGINE_EXTRACT=0 leaves it out: the trees take minutes
  # to remove).
  if [[ ${KIVZIP_SCALE_ENGINE_EXTRACT:-1} == 1 ]]; then
    rm -rf "$scratch/x2"
    measure x_engine "$scratch/unzip_driver" extract "$engines/kivunzip.dll" "$archive" "$scratch/x2"
  fi
  rm -rf "$scratch/x1" "$scratch/x2"
fi
echo "load after: $(uptime)"

if [[ " $jobs " == *" update "* ]]; then
  mkdir -p "$scratch/new" && echo "one new file" >"$scratch/new/new.txt"
  for f in u1 u2 u3 u4; do cp "$archive" "$scratch/$f.zip"; done
  # The copies, and each job's output, go to disk before the next job: their
  # write-back would otherwise slow the jobs that flush their archive
  # (kivzip's) and not zip, which flushes none.
  sync
  (cd "$scratch/new" && measure u_zip zip -q "$scratch/u1.zip" new.txt && echo "$u_zip" >"$scratch/u_zip")
  u_zip=$(cat "$scratch/u_zip")
  sync
  measure u_engine "$scratch/zip_driver" "$engines/kivzip.dll" "$scratch/u2.zip" "$scratch/new" 6 new.txt
  sync
  (cd "$scratch/new" && measure u_cli "$kivzip" create "$scratch/u3.zip" -q new.txt && echo "$u_cli" >"$scratch/u_cli")
  u_cli=$(cat "$scratch/u_cli")
  sync
  KIVZIP_APPEND=1 measure u_append "$scratch/zip_driver" "$engines/kivzip.dll" "$scratch/u4.zip" \
    "$scratch/new" 6 new.txt
  for f in u1 u2 u3 u4; do
    [[ $(unzip -Z1 "$scratch/$f.zip" | wc -l) == $((entries + 1)) ]] || { echo "$f.zip lacks entries" >&2; exit 1; }
  done
fi

limit=$(awk -v c="$cd_size" 'BEGIN { printf "%.0f", 2 * c / 1048576 + 100 }')
echo
echo "| job | peer | peer s | kivzip | kivzip s | speed-up | kivzip peak MiB | target |"
echo "|---|---|---|---|---|---|---|---|"
row() {  # job peer peer-figures ours ours-figures target
  printf '| %s | %s | %s | %s | %s | %sx | %s | %s |\n' "$1" "$2" "$(secs "$3")" "$4" \
    "$(secs "$5")" "$(ratio "$(secs "$3")" "$(secs "$5")")" "$(mib "$5")" "$6"
}
if [[ -n "${l_unzip:-}" ]]; then
  row "list" "unzip -l" "$l_unzip" "engine" "$l_engine" ">= 2x, <= $limit MiB"
  row "list" "unzip -l" "$l_unzip" "kivzip list" "$l_cli" ">= 1x"
fi
if [[ -n "${x_unzip:-}" ]]; then
  row "extract" "unzip -q -o" "$x_unzip" "kivzip extract" "$x_cli" ">= 3x, <= $limit MiB"
  [[ -n "${x_engine:-}" ]] && row "extract" "unzip -q -o" "$x_unzip" "engine" "$x_engine" "(the engine's share)"
fi
if [[ -n "${u_zip:-}" ]]; then
  row "update, one new file" "zip" "$u_zip" "engine" "$u_engine" ">= 3x"
  row "update, one new file" "zip" "$u_zip" "kivzip create" "$u_cli" ">= 3x"
  row "update, one new file" "zip" "$u_zip" "engine, in place" "$u_append" "(AllowAppend)"
fi
echo
echo "peak memory of the peers: unzip -l $(mib "${l_unzip:-0 0}") MiB, unzip $(mib "${x_unzip:-0 0}") MiB, zip $(mib "${u_zip:-0 0}") MiB"
[[ -z "${2:-}" ]] && rm -rf "$scratch"
exit 0
