#!/bin/bash
# The examples build against the installed package alone (find_package):
# the build is installed into a scratch prefix, both are configured and built
# there, and the code host extracts the sample.
# Usage: examples_test.sh BUILD_DIR EXAMPLES_DIR SAMPLE_ZIP
set -euo pipefail
build=$1 examples=$2 sample=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$scratch/prefix" >"$scratch/install.log" 2>&1 ||
    { cat "$scratch/install.log"; fail "install failed"; }
cmake -S "$examples" -B "$scratch/build" -G Ninja -DCMAKE_PREFIX_PATH="$scratch/prefix" \
    >"$scratch/build.log" 2>&1 && cmake --build "$scratch/build" -j2 >>"$scratch/build.log" 2>&1 ||
    { cat "$scratch/build.log"; fail "the examples did not build"; }

export QT_QPA_PLATFORM=offscreen KIVZIP_SYSTEM_DIR=$scratch/system \
    KIVZIP_USER_STORE=$scratch/user.db KIVZIP_MACHINE_STORE=$scratch/machine.db
"$scratch/build/code_host/code_host" "$sample" "$scratch/out" >"$scratch/run.log" 2>&1 ||
    { cat "$scratch/run.log"; fail "code_host failed"; }
grep -q "README.txt" "$scratch/run.log" || fail "code_host listed no README.txt"
[[ -f $scratch/out/docs/notes/2026-12-22.txt ]] || fail "code_host did not keep folders"

# The headless host of the core: Qt Core alone, one job on a worker thread.
"$scratch/build/core_headless/core_headless" "$sample" "$scratch/core-out" \
    docs/notes/2026-12-22.txt >"$scratch/core.log" 2>&1 ||
    { cat "$scratch/core.log"; fail "core_headless failed"; }
grep -q "README.txt" "$scratch/core.log" || fail "core_headless listed no README.txt"
grep -qx "done" "$scratch/core.log" || { cat "$scratch/core.log"; fail "core_headless did not finish"; }
[[ -f $scratch/core-out/docs/notes/2026-12-22.txt ]] || fail "core_headless did not extract"
[[ ! -e $scratch/core-out/README.txt ]] || fail "core_headless extracted more than asked"
if readelf -d "$scratch/build/core_headless/core_headless" | grep -q 'libQt6\(Gui\|Widgets\)'; then
    fail "core_headless links more than Qt Core"
fi

# The small window of the core, offscreen: it lists the sample, extracts it
# with one job off the GUI thread and closes itself when the job ends.
"$scratch/build/core_window/core_window" "$sample" "$scratch/window-out" --close-when-done \
    >"$scratch/window.log" 2>&1 || { cat "$scratch/window.log"; fail "core_window failed"; }
grep -qx "done" "$scratch/window.log" || { cat "$scratch/window.log"; fail "core_window did not finish"; }
[[ -f $scratch/window-out/docs/notes/2026-12-22.txt ]] || fail "core_window did not extract"

# The form host runs until its window is closed: it must come up (the form
# from uic creates the control, which writes out its engines) and still be
# running after it listed the sample.
export KIVZIP_SYSTEM_DIR=$scratch/form-system
"$scratch/build/designer_form/designer_form" "$sample" >"$scratch/form.log" 2>&1 &
form=$!
for _ in $(seq 100); do
    [[ -f $KIVZIP_SYSTEM_DIR/kivunzip.dll ]] && break
    kill -0 "$form" 2>/dev/null || break
    sleep 0.1
done
sleep 0.5
kill -0 "$form" 2>/dev/null || { cat "$scratch/form.log"; fail "designer_form ended early"; }
kill "$form"
wait "$form" 2>/dev/null || true
[[ -f $KIVZIP_SYSTEM_DIR/kivunzip.dll ]] || fail "designer_form created no control"
echo "examples build and run against the installed package"
