#!/usr/bin/env bash
# Builds the Windows edition (tools/build-windows.sh) and tests it under Wine, installing
# what is missing, all inside one Xvfb display with one Wine prefix (build-windows/wine):
#  1. tavrel.exe from outside, with a window manager: tests/windows/smoke_window.sh
#     (a window titled "Tavrel", a PXG opened through the menu, a screenshot in
#     build-windows/screenshots/);
#  2. the codec's, pxgconv's and the window's tests through ctest (its cross-compiling
#     emulator is cmake/wine-run.sh), in a Wine virtual desktop, which spares the seconds
#     a window manager takes for every window that closes; then the files the window
#     wrote against the Linux pxgconv's, the .exe files' import tables
#     (tests/windows/check_imports.sh), pxgconv.exe against the Linux pxgconv
#     (tests/windows/check_pxgconv_exe.sh), and the download that
#     tools/package-windows.sh makes: the zip, the installer and its uninstaller
#     (tests/windows/check_package_windows.sh);
#  3. the window's display tests again at 120, 144 and 192 DPI (125%, 150%, 200%).
# One wineserver for each part, started with the prefix's services before anything runs
# (a service started from inside ctest would hold its pipes open and hang it; one started
# without a display would stay without one).
set -euo pipefail
cd "$(dirname "$0")/.."
export WINEPREFIX=$PWD/build-windows/wine WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=;mshtml="
if [ "${1:-}" != "--inside-display" ]; then
  bash tools/package-windows.sh  # builds the Windows edition, then packages it
  [ -x build/cli/pxgconv ] || bash tools/build.sh
  bash tools/install-dependencies.sh wine wine64 python3 xvfb xauth openbox xdotool imagemagick unzip
  mkdir -p "$WINEPREFIX"
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash "$0" --inside-display
fi

start_wine() {
  # A wineserver left from an earlier run of this prefix may have no display: end it first.
  wineserver -k 2>/dev/null || true
  wineserver -w
  wineserver -p
  wine wineboot -i >/dev/null 2>&1
}
trap 'wineserver -k 2>/dev/null || true' EXIT

start_wine
wine reg delete 'HKCU\Software\Wine\Explorer' /v Desktop /f >/dev/null 2>&1 || true
start_wine
bash tests/windows/smoke_window.sh build-windows/app/tavrel.exe build/cli/pxgconv build-windows/screenshots/tavrel-wine.png

wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1280x1024 /f >/dev/null 2>&1
start_wine
outputs=$PWD/build-windows/window-outputs
rm -rf "$outputs" && mkdir -p "$outputs"
(cd build-windows && TAVREL_WINDOW_OUTPUTS="Z:$outputs" ctest --output-on-failure --timeout 900)
# The window at 125%, 150% and 200% display scale (the system's DPI, read at start-up).
for dpi in 120 144 192; do
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  start_wine
  echo "test-windows: display_tests at $dpi DPI"
  (cd build-windows/tests/win32gui && wine ./display_tests.exe --gtest_brief=1)
done
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1
start_wine
bash tests/windows/check_window_outputs.sh build/cli/pxgconv "$outputs"
bash tests/windows/check_imports.sh build-windows/app/tavrel.exe build-windows/cli/pxgconv.exe
bash tests/windows/check_pxgconv_exe.sh build/cli/pxgconv build-windows/cli/pxgconv.exe
bash tests/windows/check_package_windows.sh build-windows/dist
