#!/usr/bin/env bash
# Fails when a C or C++ file of the tree is not formatted as .clang-format
# says, naming each place: scripts/check-format.sh [FILE...] (default: every
# file git knows, or every source file when the tree is no git checkout).
# scripts/check-format.sh --fix formats them instead.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
mode=(--dry-run --Werror)
if [[ ${1:-} == --fix ]]; then
    mode=(-i)
    shift
fi
if (($# == 0)); then
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        mapfile -d '' files < <(git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
    else
        mapfile -d '' files < <(find . \( -path './build*' -o -path './.git' \) -prune -o \
            -type f \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.h' \
            -o -name '*.hpp' \) -print0)
    fi
    set -- "${files[@]}"
fi
printf '%s\0' "$@" | xargs -0 -n 50 clang-format "${mode[@]}"
