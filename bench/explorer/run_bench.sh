#!/usr/bin/env bash
# kivzip-explorer against the kivzip tool in the same run, on two cores:
#   - opening an archive of many entries, against `kivzip list` of it: wall
#     time and peak memory (maximum resident set) of one run each;
#   - extracting 100,000 small files in the window (--extract-into) against
#     `kivzip extract` of the same archive (median of three runs), and the
#     window's longest stall (KIVZIP_EXPLORER_STALLS: the most a timer of
#     its thread, every 5 ms, came late) there and while one 1 GiB entry
#     (deflated base64 text) extracts. The explorer runs with
# --screenshot, which lists the archive, shows the window, waits 0.3 s for it
# to paint, saves a picture and quits (exit 2 when nothing was listed); so its
# time holds a fixed 0.3 s beyond the opening. Each archive is opened in the
# folder tree and in the flat list (sorted by whole path).
#   bench/explorer/run_bench.sh [BUILD] [SCRATCH]
# KIVZIP_EXPLORER_ENTRIES: the sizes of the archives made here (default
# "100000 2000000"); KIVZIP_EXPLORER_ARCHIVE: an existing archive to open in
# place instead (e.g. the shared 2,000,000-entry one). KIVZIP_EXPLORER_SKIP_OPEN=1
# leaves the opening out.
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
[[ -n "${KIVZIP_EXPLORER_SKIP_OPEN:-}" ]] && archives=()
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

# extract NAME CMD...: three runs into fresh folders; "median-s peak-MiB
# longest-stall-ms" (the stall of the slowest run; "-" for the tool).
extract() {
  local name=$1 times=() peak=0 stall=-
  shift
  for _ in 1 2 3; do
    rm -rf "$scratch/out"
    KIVZIP_EXPLORER_STALLS=1 /usr/bin/time -f '%e %M' -o "$scratch/time.out" \
      taskset -c 0,1 "${@//@OUT@/$scratch/out}" >/dev/null 2>"$scratch/err.out" ||
      { echo "failed: $*" >&2; cat "$scratch/err.out" >&2; exit 1; }
    read -r t m <"$scratch/time.out"
    times+=("$t")
    ((m > peak)) && peak=$m
    local s
    s=$(sed -n 's/^longest stall: \([0-9]*\) ms$/\1/p' "$scratch/err.out")
    [[ -n "$s" ]] && { [[ "$stall" == - ]] || ((s > stall)); } && stall=$s
  done
  rm -rf "$scratch/out"
  printf '%s %s %s' "$(printf '%s\n' "${times[@]}" | sort -g | sed -n 2p)" "$((peak / 1024))" "$stall"
}
small=$scratch/many-100000.zip
[ -f "$small" ] || python3 "$top/bench/scale/make_archive.py" "$small" 100000 >/dev/null
big=$scratch/big.zip
if [ ! -f "$big" ]; then
  head -c 805306368 /dev/urandom | base64 -w 76 >"$scratch/big.txt"
  (cd "$scratch" && zip -q -1 "$big" big.txt && rm big.txt)
fi
view true
echo
printf '| extraction | kivzip extract s / MiB | explorer s / MiB | ratio | explorer longest stall |\n'
printf '|---|---|---|---|---|\n'
for archive in "$small" "$big"; do
  read -r ts tm _ <<<"$(extract tool "$kivzip" extract -d @OUT@ "$archive")"
  read -r es em stall <<<"$(extract explorer "$explorer" --extract-into @OUT@ "$archive")"
  printf '| %s | %s / %s | %s / %s | %.2f | %s ms |\n' "$(basename "$archive")" "$ts" "$tm" \
    "$es" "$em" "$(echo "$es / $ts" | bc -l)" "$stall"
done
echo "load after: $(uptime)"
