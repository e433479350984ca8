#!/usr/bin/env bash
# The main job on the sample the repository carries: archive samples/demo with
# kivzip, list the new archive and the carried samples/demo.zip, extract the
# new archive into a temporary folder and compare it with the original.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
build="$top/build"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target kivzip
kivzip="$build/bin/kivzip"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A private system folder and settings store, so the demo leaves the user's alone.
export KIVZIP_SYSTEM_DIR="$work/system" KIVZIP_USER_STORE="$work/user.db" \
       KIVZIP_MACHINE_STORE="$work/machine.db"

echo "== kivzip create (samples/demo with its subfolders)"
# Entries are stored under the path as given, so name the folder from beside it.
(cd "$top/samples" && "$kivzip" create "$work/demo.zip" -r -c "kivzip sample" demo)
echo "== kivzip list of the new archive"
"$kivzip" list "$work/demo.zip"
echo "== kivzip list --json of the carried samples/demo.zip"
"$kivzip" list --json "$top/samples/demo.zip"
echo "== kivzip extract into a temporary folder"
"$kivzip" extract "$work/demo.zip" -d "$work/out"
diff -r "$top/samples/demo" "$work/out/demo"
echo "== extracted tree matches samples/demo"
