#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and benchmarking need.
# Skips apt entirely when everything is present already.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6svg6 qt6-tools-dev libqt6opengl6-dev qt6-l10n-tools
  libdeflate-dev zlib1g-dev libisal-dev libsqlite3-dev
  nettle-dev libbz2-dev liblzma-dev libzstd-dev libfiu-dev fiu-utils
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-cryptography zip unzip 7zip libarchive-tools zstd xz-utils
  xvfb xauth shared-mime-info breeze-icon-theme hicolor-icon-theme desktop-file-utils
  clang-format clang libclang-rt-14-dev util-linux doxygen dpkg-dev lintian appstream
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get -o DPkg::Lock::Timeout=120 update -qq
  $sudo apt-get -o DPkg::Lock::Timeout=120 install -y -qq --no-install-recommends "${missing[@]}"
fi
