#!/usr/bin/env bash
# Checks the formatting, builds everything and runs every test: the full build
# (warnings are errors there), then everything again under AddressSanitizer +
# UndefinedBehaviorSanitizer (leak checks on; the desktop libraries' own
# process-lifetime buffers are suppressed).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
jobs=$(nproc)
export LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen
unset QT_QPA_PLATFORMTHEME

# Every C and C++ file of the tree as .clang-format wants it, before any build.
"$top/scripts/check-format.sh"

"$top/scripts/build.sh" "$top/build" -DKIVZIP_WERROR=ON
# The API reference: doxygen fails on any documentation warning.
cmake --build "$top/build" --target docs
ctest --test-dir "$top/build" --output-on-failure --parallel "$jobs" --timeout 600

"$top/scripts/build.sh" "$top/build-asan" -DKIVZIP_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions=$top/tests/support/lsan_desktop.supp \
  ctest --test-dir "$top/build-asan" --output-on-failure --parallel "$jobs" --timeout 900
