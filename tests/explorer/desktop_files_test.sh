#!/bin/bash
# What a file manager reads of us: the launcher passes desktop-file-validate
# without a warning, it and the "Extract here" menu claim every name the
# system's MIME database gives ZIP archives, and every service menu and
# Nautilus script calls kivzip-file-action with an action it knows.
#   desktop_files_test.sh PACKAGING_DIR
set -uo pipefail
dir=$1
command -v desktop-file-validate >/dev/null 2>&1 || { echo "desktop-file-validate missing: skipped"; exit 77; }
status=0
fail() { echo "FAIL: $*"; status=1; }

out=$(desktop-file-validate "$dir/kivzip-explorer.desktop" 2>&1)
[[ -z $out ]] || fail "desktop-file-validate: $out"

mime_types() {  # the MimeType list of a .desktop file, one a line
    sed -n 's/^MimeType=//p' "$1" | tr ';' '\n' | sed '/^$/d'
}
database=/usr/share/mime/packages/freedesktop.org.xml
if [[ -f $database ]]; then
    names=$(python3 - "$database" <<'PY'
import sys, xml.etree.ElementTree as ET
ns = {"m": "http://www.freedesktop.org/standards/shared-mime-info"}
for t in ET.parse(sys.argv[1]).getroot().findall("m:mime-type", ns):
    if t.get("type") == "application/zip":
        print("application/zip")
        for alias in t.findall("m:alias", ns):
            print(alias.get("type"))
PY
)
    [[ -n $names ]] || fail "no application/zip in $database"
    for file in kivzip-explorer.desktop dolphin/kivzip-servicemenu.desktop; do
        for name in $names; do
            mime_types "$dir/$file" | grep -qx "$name" || fail "$file lacks $name"
        done
    done
fi

for file in "$dir"/dolphin/*.desktop "$dir"/nautilus/*; do
    grep -Eq 'kivzip-file-action (extract-here|compress) ' "$file" ||
        fail "$(basename "$file") does not call kivzip-file-action extract-here|compress"
done
[[ $status == 0 ]] && echo "desktop files: ok"
exit $status
