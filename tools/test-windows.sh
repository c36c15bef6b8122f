#!/usr/bin/env bash
# Builds the Windows edition (tools/build-windows.sh), runs the codec's tests under Wine
# through ctest (its cross-compiling emulator is cmake/wine-run.sh), and checks
# pxgconv.exe against the Linux pxgconv (tests/windows/check_pxgconv_exe.sh), installing
# what is missing. One Wine prefix in build-windows/wine, and one wineserver for the whole
# run, started with the prefix's services before ctest (a service started from inside
# ctest would hold its pipes open and hang it).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build-windows.sh
[ -x build/cli/pxgconv ] || bash tools/build.sh
bash tools/install-dependencies.sh wine wine64 python3
export WINEPREFIX=$PWD/build-windows/wine WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=;mshtml="
unset DISPLAY
mkdir -p "$WINEPREFIX"
wineserver -p
trap 'wineserver -k || true' EXIT
wine wineboot -i >/dev/null 2>&1
(cd build-windows && ctest --output-on-failure --timeout 900)
bash tests/windows/check_pxgconv_exe.sh build/cli/pxgconv build-windows/cli/pxgconv.exe
