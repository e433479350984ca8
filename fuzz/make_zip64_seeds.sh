#!/usr/bin/env bash
# Writes the ZIP64 seeds into fuzz/seeds (and corpus/zip_existing): the forms each writer on the
# machine leaves (zip -fz, zipfile's force_zip64, bsdtar's zip64 option, 7zz
# reading from a pipe and above 4 GiB) and the byte-by-byte forms of the
# test support (each central-header marker alone and together, end records
# all 0xFF behind the ZIP64 ones).
#   fuzz/make_zip64_seeds.sh [--large DIR]
# --large DIR also writes into DIR what zip leaves for more than 65,535
# entries (5.5 MB: not a seed of the short runs, where libFuzzer would take
# its size as the bound of every mutated input; for campaigns).
set -euo pipefail
large=
if [[ ${1:-} == --large ]]; then
  large=$(realpath "$2")
fi
top=$(cd "$(dirname "$0")/.." && pwd)
seeds=$top/fuzz/seeds
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'small text, small text, small text\n' >a.txt
: >b.txt
touch -d '2025-01-01 12:00:00' a.txt b.txt

zip -q -X -fz "$seeds/zip64_zip_fz.zip" a.txt b.txt
python3 - "$seeds/zip64_python_force.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for name in ('a.txt', 'b.txt'):
        info = zipfile.ZipInfo.from_file(name)
        info.compress_type = zipfile.ZIP_DEFLATED
        with open(name, 'rb') as f, z.open(info, 'w', force_zip64=True) as w:
            w.write(f.read())
PY
bsdtar --format zip --options zip:zip64 -cf "$seeds/zip64_bsdtar.zip" a.txt b.txt
# 7zz gives an entry read from a pipe (its size unknown) ZIP64 markers and a
# ZIP64 field of both sizes in the local header only; the entry before it,
# copied by the second run, has none.
rm -f 7zz_pipe.zip
7zz a -tzip -bd -sia.txt 7zz_pipe.zip <a.txt >/dev/null
7zz a -tzip -bd -sib.txt 7zz_pipe.zip <b.txt >/dev/null
cp 7zz_pipe.zip "$seeds/zip64_7zz_pipe.zip"
# Above 4 GiB 7zz's central ZIP64 field holds the uncompressed size alone. A
# sparse file of zeros in bzip2 makes it 27 KB (about 25 s of CPU). A seed
# of the update target alone: the unzip targets would decode its 4.3 GB.
truncate -s 4300000000 big.bin
touch -d '2025-01-01 12:00:00' big.bin
7zz a -tzip -bd -mm=BZip2 -mx=1 -mmt=4 big.zip big.bin >/dev/null
cp big.zip "$top/fuzz/corpus/zip_existing/zip64_7zz_above_4gib.zip"
rm -f big.bin
if [[ -n $large ]]; then
  # zip above 65,535 entries: ZIP64 end records, 0xFFFF counts in the end record.
  mkdir many
  (cd many && python3 -c '
for i in range(65536):
    open("%x" % i, "w").close()
' && ls | zip -q -X -0 "$large/zip64_zip_65536_entries.zip" -@)
fi

forms() {  # NAME MARKERS [ff]
  PYTHONPATH=$top/tests/support/python python3 -c '
import sys, zip64_forms
markers = tuple(m for m in sys.argv[2].split(",") if m)
entries = [(b"a.txt", open("a.txt", "rb").read()), (b"b.txt", b"")]
if sys.argv[3] == "empty":
    entries = [(b"a.txt", b""), (b"b.txt", b"")]
zip64_forms.write(sys.argv[1], entries, markers, end_all_ff=sys.argv[4] == "ff")
' "$seeds/$1" "$2" "$3" "$4"
}
forms zip64_marker_usize.zip usize data -
forms zip64_marker_csize.zip csize data -
forms zip64_marker_offset.zip offset data -
forms zip64_marker_disk.zip disk data -
forms zip64_every_marker.zip usize,csize,offset,disk data -
forms zip64_every_marker_empty_end_ff.zip usize,csize,offset,disk empty ff
forms zip64_end_ff.zip "" data ff
