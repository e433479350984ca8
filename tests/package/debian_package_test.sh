#!/bin/bash
# Builds the Debian package from a build folder and checks it: the files
# users and developers need are in it, and its Depends was computed (the
# engines' libraries included). Touches nothing outside a scratch folder.
#
# With KIVZIP_PACKAGE_INSTALL_TEST=1, as root, on a machine where no kivzip
# package is installed, it also installs the package with apt-get, runs the
# installed kivzip (--version, list and extract of the sample) and removes the
# package again, checking that none of its files stay behind. A trap removes
# the package whatever happens in between.
# Usage: debian_package_test.sh BUILD_DIR SAMPLE_ZIP COMBINED_CONTROL
set -euo pipefail
build=$1 sample=$2 combined=$3

scratch=$(mktemp -d)
installed_here=0
cleanup() {
    if ((installed_here)) && dpkg-query -W -f='${Status}' kivzip 2>/dev/null | grep -q installed
    then
        DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 remove --purge -y -qq \
            kivzip >/dev/null 2>&1 || echo "could not remove the kivzip package" >&2
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB -B "$scratch/out" --config "$build/CPackConfig.cmake" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; fail "cpack failed"; }
debs=("$scratch"/out/kivzip_*.deb)
[[ -f ${debs[0]} ]] || fail "no kivzip_*.deb written"
deb=${debs[0]}

depends=$(dpkg-deb -f "$deb" Depends)
for dep in libqt6widgets6 libc6 libdeflate0 zlib1g libqt6svg6; do
    grep -q "\b$dep\b" <<<"$depends" || fail "Depends lacks $dep: $depends"
done
contents=$(dpkg-deb -c "$deb" | sed 's/.* \.\//\//')
for path in /usr/bin/kivzip /usr/bin/kivzip-explorer /usr/bin/kivzip-file-action \
    /usr/lib/Kiv_ZipControl.ocx /usr/include/kivzip/control/kiv_zip.h \
    /usr/lib/cmake/KivZip/KivZipConfig.cmake \
    /usr/lib/x86_64-linux-gnu/qt6/plugins/designer/libkivzip_designer.so \
    /usr/share/applications/kivzip-explorer.desktop \
    /usr/share/icons/hicolor/scalable/apps/kivzip.svg \
    /usr/share/kio/servicemenus/kivzip-servicemenu.desktop; do
    grep -qxF "$path" <<<"$contents" || fail "$path missing from the package"
done
# The control's file keeps the engines it carries (nothing stripped them).
dpkg-deb -x "$deb" "$scratch/root"
cmp -s "$scratch/root/usr/lib/Kiv_ZipControl.ocx" "$combined" ||
    fail "the packaged control differs from the built one"
echo "package built and complete: $(basename "$deb")"

[[ ${KIVZIP_PACKAGE_INSTALL_TEST:-0} == 1 ]] || exit 0
[[ $(id -u) -eq 0 ]] || fail "installing the package needs root"
if dpkg-query -W -f='${Status}' kivzip 2>/dev/null | grep -q installed; then
    echo "a kivzip package is installed already; the install test leaves it alone"
    exit 77
fi

installed_here=1
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y -qq \
    --no-install-recommends "$deb" >"$scratch/apt.log" 2>&1 ||
    { cat "$scratch/apt.log"; fail "apt-get install failed"; }
mapfile -t files < <(dpkg -L kivzip | while read -r f; do [[ -f $f ]] && echo "$f"; done)

# The installed tool, with private stores so the user's are left alone.
export KIVZIP_SYSTEM_DIR=$scratch/system KIVZIP_USER_STORE=$scratch/user.db \
    KIVZIP_MACHINE_STORE=$scratch/machine.db
/usr/bin/kivzip --version | grep -q . || fail "kivzip --version printed nothing"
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

DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 remove --purge -y -qq \
    kivzip >"$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log"; fail "apt-get remove failed"; }
installed_here=0
! dpkg-query -W -f='${Status}' kivzip 2>/dev/null | grep -q "ok installed" ||
    fail "the package is still installed"
for f in "${files[@]}"; do [[ ! -e $f ]] || fail "$f left behind"; done
echo "installed, used and removed cleanly"
