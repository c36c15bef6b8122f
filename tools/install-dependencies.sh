#!/usr/bin/env bash
# Installs the Debian 12 packages Tavrel needs to build, run and test, when any is missing;
# given package names, installs those instead (the Windows scripts name theirs).
#   bash tools/install-dependencies.sh [PACKAGE...]
set -euo pipefail

packages=("$@")
[ ${#packages[@]} -gt 0 ] || packages=(cmake g++ make pkg-config qt6-base-dev libgtest-dev libgmock-dev libbenchmark-dev libspng-dev xvfb xauth
  dpkg-dev desktop-file-utils appstream shared-mime-info groff-base
  dosfstools bindfs fuse3 acl file python3 libgdk-pixbuf-2.0-dev libgdk-pixbuf2.0-bin lintian
  libgimp2.0-dev gimp)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
