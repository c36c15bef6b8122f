#!/usr/bin/env bash
# Builds the Windows edition (tools/build-windows.sh), runs the codec's and pxgconv's tests
# under Wine through ctest (its cross-compiling emulator is cmake/wine-run.sh), and checks
# pxgconv.exe against the Linux pxgconv (tests/windows/check_pxgconv_exe.sh), installing
# what is missing. Everything under Wine runs inside one Xvfb display, with one Wine prefix
# in build-windows/wine and one wineserver for the whole run, started with the prefix's
# services before ctest (a service started from inside ctest would hold its pipes open and
# hang it; one started without a display would stay without one).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build-windows.sh
[ -x build/cli/pxgconv ] || bash tools/build.sh
bash tools/install-dependencies.sh wine wine64 python3 xvfb xauth
export WINEPREFIX=$PWD/build-windows/wine WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=;mshtml="
mkdir -p "$WINEPREFIX"
if [ "${1:-}" != "--inside-display" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash "$0" --inside-display
fi
# A wineserver left from an earlier run of this prefix may have no display: end it first.
wineserver -k 2>/dev/null || true
wineserver -w
wineserver -p
trap 'wineserver -k || true' EXIT
wine wineboot -i >/dev/null 2>&1
(cd build-windows && ctest --output-on-failure --timeout 900)
bash tests/windows/check_pxgconv_exe.sh build/cli/pxgconv build-windows/cli/pxgconv.exe
