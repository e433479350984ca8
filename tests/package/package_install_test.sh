#!/bin/bash
# Installs the Debian package that debian_package_test.sh left in DEB_DIR with
# apt-get, runs the installed kivzip (--version, list and extract of the
# sample) and removes the package again, checking that nothing of it stays.
#
# KIVZIP_PACKAGE_INSTALL_TEST decides whether it runs:
#   unset  runs where it is safe: as root, with apt-get, on a machine where no
#          kivzip package (nor any file of it) is present and no other run's
#          install test holds the lock; otherwise it is skipped (status 77)
#          with the reason;
#   0      skipped (status 77);
#   1      runs, and fails where the unset case would skip.
# It never uses the network: every dependency must be installed already, and
# a missing one fails the test by name. A trap removes the package whatever
# happens in between.
#
# While the package is installed its Designer plugin sits in Qt's own plugin
# folder, where any QUiLoader of the machine would load it; tests that load
# Designer plugins hold LOCK shared, this one holds it exclusively.
# Usage: package_install_test.sh DEB_DIR SAMPLE_ZIP LOCK
set -euo pipefail
debdir=$1 sample=$2 lock=$3
mode=${KIVZIP_PACKAGE_INSTALL_TEST-auto}

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() {
    [[ $mode == 1 ]] && fail "$* (KIVZIP_PACKAGE_INSTALL_TEST=1)"
    echo "SKIPPED: $*; the package was built and inspected by package.Debian"
    exit 77
}
present() {
    local s
    s=$(dpkg-query -W -f='${db:Status-Status}' kivzip 2>/dev/null || true)
    [[ -n $s && $s != not-installed ]]
}
[[ $mode == 0 ]] && skip "KIVZIP_PACKAGE_INSTALL_TEST=0"
[[ $mode == auto || $mode == 1 ]] ||
    fail "KIVZIP_PACKAGE_INSTALL_TEST must be unset, 0 or 1, not '$mode'"
[[ $(id -u) -eq 0 ]] || skip "installing a package needs root"
command -v apt-get >/dev/null || skip "no apt-get on this machine"
debs=("$debdir"/kivzip_*.deb)
[[ -f ${debs[0]} ]] || fail "no kivzip_*.deb in $debdir (package.Debian writes it)"
deb=${debs[0]}

# One install test per machine at a time, and none while a Designer test of
# any build runs (they take the lock shared; wait for them a while).
exec 9>>"$lock"
flock -x -w 120 9 || skip "another run holds $lock"

! present || skip "a kivzip package is present already; it is left alone"
# Paths of the package that exist before it is installed: directories may
# (/usr/bin); a file would be taken over and then removed with the package.
mapfile -t paths < <(dpkg-deb -c "$deb" | sed 's/.* \.\//\//; s/ -> .*//; s/\/$//' | grep -v '^$')
declare -A existed
for p in "${paths[@]}"; do
    if [[ -e $p || -L $p ]]; then
        [[ -d $p && ! -L $p ]] || skip "$p exists already (installed by hand?); it is left alone"
        existed[$p]=1
    fi
done

scratch=$(mktemp -d)
installed_here=0
apt_quiet=(env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 -y -qq)
cleanup() {
    if ((installed_here)) && present; then
        "${apt_quiet[@]}" remove --purge kivzip >/dev/null 2>&1 ||
            echo "could not remove the kivzip package" >&2
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT

# Offline: a simulated install must want nothing but kivzip itself.
apt-get install -s --no-download --no-install-recommends "$deb" >"$scratch/plan.log" 2>&1 ||
    { cat "$scratch/plan.log"; fail "apt-get cannot satisfy the package's dependencies"; }
grep -q '^Inst kivzip ' "$scratch/plan.log" ||
    { cat "$scratch/plan.log"; fail "apt-get's plan does not install kivzip"; }
extra=$(awk '$1 == "Inst" && $2 != "kivzip" { print $2 }' "$scratch/plan.log" | tr '\n' ' ')
[[ -z $extra ]] || fail "dependencies not installed (the test never downloads): $extra"

started=$SECONDS
installed_here=1
# (The plan above is why nothing is fetched: a local package cannot be
# combined with --no-download.)
"${apt_quiet[@]}" install --no-install-recommends "$deb" >"$scratch/apt.log" 2>&1 ||
    { cat "$scratch/apt.log"; fail "apt-get install failed"; }
installed_in=$((SECONDS - started))
mapfile -t owned < <(dpkg -L kivzip | grep -vx '/\.')

# The installed tool, with a private home and stores so the user's are left
# alone (it writes its engines into the system folder on first use).
export HOME=$scratch/home XDG_DATA_HOME=$scratch/home/.local/share \
    XDG_CONFIG_HOME=$scratch/home/.config XDG_CACHE_HOME=$scratch/home/.cache \
    KIVZIP_SYSTEM_DIR=$scratch/system KIVZIP_USER_STORE=$scratch/user.db \
    KIVZIP_MACHINE_STORE=$scratch/machine.db
mkdir -p "$HOME"
/usr/bin/kivzip --version >"$scratch/version.txt" || fail "kivzip --version failed"
grep -q '^kivzip [0-9]' "$scratch/version.txt" ||
    { cat "$scratch/version.txt"; fail "kivzip --version printed no version"; }
/usr/bin/kivzip list "$sample" >"$scratch/list.txt" || fail "kivzip list failed"
grep -q "README.txt" "$scratch/list.txt" || fail "the listing lacks README.txt"
/usr/bin/kivzip extract "$sample" -d "$scratch/extracted" -q || fail "kivzip extract failed"
python3 - "$sample" "$scratch/extracted" <<'PY' || fail "extracted files differ"
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        if not i.is_dir():
            with open(os.path.join(sys.argv[2], i.filename), 'rb') as f:
                assert f.read() == z.read(i), i.filename
PY

# The Designer plugin sits where this system's Qt looks for plugins, carries
# Designer's interface and finds the installed control.
qtbin=/usr/lib/qt6/bin
plugin=$("$qtbin/qtpaths6" --query QT_INSTALL_PLUGINS)/designer/libkivzip_designer.so
[[ -f $plugin ]] || fail "no Designer plugin at $plugin, where Qt looks"
info=$("$qtbin/qtplugininfo" "$plugin" 2>&1 || true)
grep -q 'QDesignerCustomWidgetInterface' <<<"$info" || fail "$plugin is no Designer plugin: $info"
! ldd "$plugin" | grep 'not found' || fail "$plugin lacks libraries"

started=$SECONDS
"${apt_quiet[@]}" remove --purge kivzip >"$scratch/apt.log" 2>&1 ||
    { cat "$scratch/apt.log"; fail "apt-get remove failed"; }
installed_here=0
removed_in=$((SECONDS - started))
! present || fail "the package is still there after its removal"
# Everything the package brought is gone; folders that were there before stay.
for p in "${owned[@]}" "${paths[@]}"; do
    [[ -n ${existed[$p]:-} || ! (-e $p || -L $p) ]] || fail "$p left behind"
done
echo "installed (${installed_in} s), used and removed (${removed_in} s) cleanly"
