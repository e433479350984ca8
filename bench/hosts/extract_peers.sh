#!/usr/bin/env bash
# Extraction by `kivzip extract` (on the core library) beside unzip, 7zz and
# bsdtar, in the same run, on the bench tree's archive (bench/make_corpus.sh,
# zipped by zip -r -6) and on one archive of a 1 GiB entry; each the median of
# five whole processes into an empty folder, on four cores:
#   bench/hosts/extract_peers.sh [BUILD_DIR] [SCRATCH_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
scratch=${2:-/tmp/kivzip-bench-extract}
# shellcheck source=../lib.sh
. "$top/bench/lib.sh"
host_setup "$top" "$build" "$scratch"
big=$scratch/big.zip
if [ ! -f "$big" ]; then
  python3 - "$big" <<'PY'
import random, sys, zipfile
rnd = random.Random(5)
words = [bytes(rnd.choice(b'abcdefghij') for _ in range(rnd.randint(2, 9))) for _ in range(4000)]
chunk = b' '.join(rnd.choice(words) for _ in range(200000)) + b'\n'
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED, compresslevel=6) as z:
    with z.open('big.txt', 'w', force_zip64=True) as f:
        for _ in range((1 << 30) // len(chunk)):
            f.write(chunk)
PY
fi
fresh() { rm -rf "$scratch/out" && mkdir -p "$scratch/out"; }
med() { median_of 3 fresh taskset -c 0-3 "$@"; }
echo "machine: $(nproc) CPUs, pinned to 4"
echo
echo "| archive | kivzip extract | unzip -q | 7zz x | bsdtar -xf |"
echo "|---|---|---|---|---|"
for a in "$ref" "$big"; do
  k=$(med "$kivzip" extract -q "$a" -d "$scratch/out")
  u=$(med unzip -q "$a" -d "$scratch/out")
  s=$(med 7zz x -y -bd -bso0 "-o$scratch/out" "$a")
  b=$(med bsdtar -xf "$a" -C "$scratch/out")
  echo "| $(basename "$a") | $k s | $u s ($(ratio "$u" "$k")x) | $s s ($(ratio "$s" "$k")x) | $b s ($(ratio "$b" "$k")x) |"
done
rm -rf "$scratch/out"
