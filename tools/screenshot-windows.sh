#!/usr/bin/env bash
# Takes the README's screenshot of the Windows edition: tavrel.exe under Wine in Xvfb with
# a window manager, a PXG picture opened through File > Open PXG file... by keystrokes
# (tests/windows/smoke_window.sh), the window grabbed with its frame.
#   bash tools/screenshot-windows.sh      (writes docs/screenshot-windows.png)
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build-windows.sh
[ -x build/cli/pxgconv ] || bash tools/build.sh
bash tools/install-dependencies.sh wine wine64 python3 xvfb xauth openbox xdotool imagemagick
export WINEPREFIX=$PWD/build-windows/wine WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=;mshtml="
mkdir -p "$WINEPREFIX"
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash -c '
  wineserver -k 2>/dev/null || true
  wineserver -w
  wineserver -p
  trap "wineserver -k" EXIT
  wine wineboot -i >/dev/null 2>&1
  # A window of its own on the screen, in the window manager'"'"'s frame: no virtual desktop.
  wine reg delete "HKCU\\Software\\Wine\\Explorer" /v Desktop /f >/dev/null 2>&1 || true
  bash tests/windows/smoke_window.sh build-windows/app/tavrel.exe build/cli/pxgconv docs/screenshot-windows.png'
echo "wrote docs/screenshot-windows.png"
