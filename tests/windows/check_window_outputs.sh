#!/usr/bin/env bash
# The files the Windows window wrote (kept by its test in OUTPUTS: in.bmp opened, then
# converted to window.pxg and to window.bmp through the dialogs) against what the Linux
# pxgconv writes for the same picture: byte for byte.
#   bash tests/windows/check_window_outputs.sh LINUX_PXGCONV OUTPUTS
set -euo pipefail
pxgconv=$(realpath "$1")
cd "$2"
for name in in.bmp window.pxg window.bmp; do
  [ -f "$name" ] || { echo "FAIL: the window's test kept no $name"; exit 1; }
done
"$pxgconv" -f in.bmp linux.pxg
"$pxgconv" -f linux.pxg linux.bmp
cmp window.pxg linux.pxg || { echo "FAIL: the Windows window's PXG differs from the Linux pxgconv's"; exit 1; }
cmp window.bmp linux.bmp || { echo "FAIL: the Windows window's BMP differs from the Linux pxgconv's"; exit 1; }
echo "ok: the Windows window's PXG ($(stat -c %s window.pxg) bytes) and BMP ($(stat -c %s window.bmp) bytes) are the Linux pxgconv's"
