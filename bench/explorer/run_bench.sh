#!/usr/bin/env bash
# Opening an archive of many entries in kivzip-explorer, against `kivzip list`
# of the same archive in the same run: wall time and peak memory (maximum
# resident set) of one run each, on two cores. The explorer runs with
# --screenshot, which lists the archive, shows the window, waits 0.3 s for it
# to paint, saves a picture and quits (exit 2 when nothing was listed); so its
# time holds a fixed 0.3 s beyond the opening. Each archive is opened in the
# folder tree and in the flat list (sorted by whole path).
#   bench/explorer/run_bench.sh [BUILD] [SCRATCH]
# KIVZIP_EXPLORER_ENTRIES: the sizes of the archives made here (default
# "100000 2000000"); KIVZIP_EXPLORER_ARCHIVE: an existing archive to open in
# place instead (e.g. the shared 2,000,000-entry one).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$top/build}")
scratch=${2:-$(mktemp -d)}
mkdir -p "$scratch"
kivzip=$build/bin/kivzip
explorer=$build/bin/kivzip-explorer

archives=()
if [[ -n "${KIVZIP_EXPLORER_ARCHIVE:-}" ]]; then
  archives=("$KIVZIP_EXPLORER_ARCHIVE")
else
  for n in ${KIVZIP_EXPLORER_ENTRIES:-100000 2000000}; do
    python3 "$top/bench/scale/make_archive.py" "$scratch/many-$n.zip" "$n" >/dev/null
    archives+=("$scratch/many-$n.zip")
  done
fi

# A settings folder of its own, so that the folder-tree setting is ours.
export QT_QPA_PLATFORM=offscreen LANG=${LANG:-C.UTF-8} XDG_CONFIG_HOME=$scratch/config
settings=$XDG_CONFIG_HOME/kivzip/kivzip-explorer.conf
# measure CMD...: one run on two cores; prints "seconds peak-MiB".
measure() {
  /usr/bin/time -f '%e %M' -o "$scratch/time.out" taskset -c 0,1 "$@" >/dev/null 2>&1 ||
    { echo "failed ($?): $*" >&2; exit 1; }
  awk '{ printf "%s %.0f", $1, $2 / 1024 }' "$scratch/time.out"
}
view() {
  mkdir -p "$(dirname "$settings")"
  printf '[view]\nfolders=%s\n' "$1" >"$settings"
}

echo "load before: $(uptime)"
printf '| entries | kivzip list s / MiB | explorer, folders s / MiB | explorer, flat list s / MiB |\n'
printf '|---|---|---|---|\n'
for archive in "${archives[@]}"; do
  entries=$("$kivzip" list "$archive" | tail -1 | awk '{ print $2 }')
  list=$(measure "$kivzip" list "$archive")
  view true
  tree=$(measure "$explorer" --screenshot "$scratch/tree.png" "$archive")
  view false
  flat=$(measure "$explorer" --screenshot "$scratch/flat.png" "$archive")
  printf '| %s | %s | %s | %s |\n' "$entries" "${list/ / \/ }" "${tree/ / \/ }" \
    "${flat/ / \/ }"
done
echo "load after: $(uptime)"
