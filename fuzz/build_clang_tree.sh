#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in a tree of their own, for the
# short fuzz runs of CTest when the main build uses another compiler. An
# engines-only tree: no Qt, about 40 s on two cores the first time, then
# only what changed.
#   fuzz/build_clang_tree.sh SOURCE TREE
# Exits 77 (CTest: skipped) without clang or its libFuzzer runtime.
set -euo pipefail
source=$1 tree=$2
if ! command -v clang >/dev/null || ! command -v clang++ >/dev/null; then
  echo "skipped: no clang"
  exit 77
fi
CC=clang CXX=clang++ cmake -S "$source" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKIVZIP_ENGINES_ONLY=ON -DKIVZIP_BUILD_TESTS=ON >/dev/null
if ! grep -q '^KIVZIP_LIBFUZZER_LINKS:INTERNAL=1' "$tree/CMakeCache.txt"; then
  echo "skipped: clang cannot link -fsanitize=fuzzer (libclang-rt-dev missing)"
  exit 77
fi
targets=(unzip_reader_fuzz unzip_extract_fuzz zip_existing_fuzz append_journal_fuzz)
# The settings store's target needs Qt Core and SQLite, which an engines-only
# tree may lack: its short run is then skipped.
if grep -q 'settings_store_fuzz' "$tree/build.ninja"; then
  targets+=(settings_store_fuzz)
fi
nice cmake --build "$tree" --parallel 2 --target "${targets[@]}"
