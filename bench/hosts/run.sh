#!/usr/bin/env bash
# End-to-end benchmark of the command-line host against zip and unzip, in the
# same run and on the same corpus (bench/make_corpus.sh: a tree copied from
# /usr/include and /usr/lib/python3*):
#   bench/hosts/run.sh [BUILD_DIR] [SCRATCH_DIR]
# Times, each the best of three: create at level 6, extract over nothing,
# list; on all cores and on two (taskset -c 0,1). Prints a Markdown table.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)  # absolute: the jobs run in other folders
scratch=${2:-/tmp/kivzip-bench-hosts}
# shellcheck source=../lib.sh
. "$top/bench/lib.sh"
host_setup "$top" "$build" "$scratch"
fresh_out() { rm -rf "$scratch/out" "$scratch/new.zip" && mkdir -p "$scratch/out"; }
# best CMD...: the best of three runs; the outputs of a run go before the next
best() { best_of_three fresh_out "$@"; }

files=$(unzip -Z1 "$ref" | wc -l)
echo "corpus: $files files, $(du -sh "$tree" | cut -f1); machine: $(nproc) CPUs"
echo
echo "| job | cores | peer | peer s | kivzip s | speed-up |"
echo "|---|---|---|---|---|---|"
for cores in all two; do
  pin=()
  [ "$cores" = two ] && pin=(taskset -c 0,1)
  t_zip=$(best "${pin[@]}" bash -c "cd '$tree' && zip -q -r -6 '$scratch/new.zip' . -x .done")
  t_kz=$(best "${pin[@]}" "$kivzip" create "$scratch/new.zip" -q -r -6 "$tree")
  echo "| create -6 | $cores | zip -r -q -6 | $t_zip | $t_kz | $(ratio "$t_zip" "$t_kz")x |"
  t_unzip=$(best "${pin[@]}" unzip -q -o "$ref" -d "$scratch/out")
  t_kx=$(best "${pin[@]}" "$kivzip" extract "$ref" -q -o -d "$scratch/out")
  echo "| extract | $cores | unzip -q -o | $t_unzip | $t_kx | $(ratio "$t_unzip" "$t_kx")x |"
  t_ul=$(best "${pin[@]}" unzip -l "$ref")
  t_kl=$(best "${pin[@]}" "$kivzip" list "$ref")
  echo "| list | $cores | unzip -l | $t_ul | $t_kl | $(ratio "$t_ul" "$t_kl")x |"
done

# Archive size at level 6, and that the extracted tree is the original.
(cd "$tree" && zip -q -r -6 "$scratch/size-zip.zip" . -x .done)
"$kivzip" create "$scratch/size-kiv.zip" -q -r -6 "$tree"
echo
echo "archive size at level 6: zip $(size "$scratch/size-zip.zip") bytes, kivzip $(size "$scratch/size-kiv.zip") bytes ($(awk -v a="$(size "$scratch/size-kiv.zip")" -v b="$(size "$scratch/size-zip.zip")" 'BEGIN {printf "%+.2f%%", (a / b - 1) * 100}'))"
rm -rf "$scratch/out" && "$kivzip" extract "$scratch/size-kiv.zip" -q -o -d "$scratch/out"
# Files and their contents (the control stores no folder entries, so empty
# folders are not part of the comparison).
sums() { (cd "$1" && find . -type f ! -name .done -print0 | sort -z | xargs -0 sha1sum); }
if cmp -s <(sums "$tree") <(sums "$scratch/out"); then
  echo "round trip: every extracted file equals the original"
else
  echo "round trip: extracted files differ from the original" >&2
  exit 1
fi
rm -rf "$scratch/out" "$scratch/new.zip" "$scratch/size-zip.zip" "$scratch/size-kiv.zip"
