#!/bin/sh
# Runs a Windows program of the build under Wine, in the build's own prefix (ctest's
# cross-compiling emulator). tools/test-windows.sh starts the one wineserver it uses.
here=$(cd "$(dirname "$0")" && pwd)
export WINEPREFIX="${WINEPREFIX:-$here/../build-windows/wine}"
export WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=;mshtml="
exec wine "$@"
