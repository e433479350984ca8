#!/usr/bin/env bash
# Builds the benchmark corpus from real files of this machine:
#   bench/make_corpus.sh DIR        a tree copied from /usr/include and /usr/lib/python3*
#   bench/make_corpus.sh DIR --large   also DIR/large/: files of 100 MiB and 1 GiB
#   bench/make_corpus.sh DIR --mixed   also DIR/mixed/: program binaries and
#                                      Debian packages (already compressed)
# The large files mix text and binary so they compress like real data.
set -euo pipefail
dir=${1:?usage: make_corpus.sh DIR [--large]}
mkdir -p "$dir/tree"
if [ ! -e "$dir/tree/.done" ]; then
  cp -a /usr/include "$dir/tree/include"
  for py in /usr/lib/python3*; do
    [ -d "$py" ] && cp -a "$py" "$dir/tree/$(basename "$py")"
  done
  # Drop links and unreadable bits so every tool sees the same regular files.
  find "$dir/tree" -type l -delete
  touch "$dir/tree/.done"
fi
if [ "${2:-}" = "--large" ]; then
  mkdir -p "$dir/large"
  if [ ! -e "$dir/large/.done" ]; then
    # 100 MiB: the tree's files concatenated and repeated; 1 GiB: ten of those
    # with a random block in between, so no two chunks are alike.
    # head closes the pipe early and the writers die of SIGPIPE: not an error.
    (find "$dir/tree" -type f -print0 | sort -z | xargs -0 cat || true) | head -c 100M > "$dir/large/mixed-100M.bin"
    : > "$dir/large/mixed-1G.bin"
    for i in $(seq 1 10); do
      cat "$dir/large/mixed-100M.bin" >> "$dir/large/mixed-1G.bin"
      head -c 2400K /dev/urandom >> "$dir/large/mixed-1G.bin"
    done
    truncate -s 1G "$dir/large/mixed-1G.bin"
    touch "$dir/large/.done"
  fi
fi
if [ "${2:-}" = "--mixed" ]; then
  mkdir -p "$dir/mixed/bin" "$dir/mixed/deb"
  if [ ! -e "$dir/mixed/.done" ]; then
    # take FOLDER MIB FILES...: copies the files in name order until MIB MiB.
    take() {
      local to=$1 cap=$(($2 << 20)) sum=0 f s
      shift 2
      for f in "$@"; do
        s=$(stat -c %s "$f")
        ((sum + s <= cap)) || continue
        cp "$f" "$to/$(echo "$f" | tr / _)"
        sum=$((sum + s))
      done
    }
    mapfile -t bins < <(find /usr/lib/gcc /usr/lib/x86_64-linux-gnu /usr/bin -type f -size +8M 2>/dev/null | sort)
    take "$dir/mixed/bin" 320 "${bins[@]}"
    mapfile -t debs < <(find /var/cache/apt/archives -name '*.deb' -size +8M 2>/dev/null | sort)
    take "$dir/mixed/deb" 200 "${debs[@]}"
    touch "$dir/mixed/.done"
  fi
fi
du -sh "$dir"/* 2>/dev/null
