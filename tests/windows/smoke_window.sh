#!/usr/bin/env bash
# tavrel.exe from outside, as a person starts it: under Wine, in the X display this runs
# in, with a window manager (openbox). The window titled "Tavrel" must show, with its
# menu bar; a PXG picture opened through File > Open PXG file... by keystrokes must fit
# the window to it; the window is then grabbed into SCREENSHOT.
#   bash tests/windows/smoke_window.sh TAVREL_EXE PXGCONV SCREENSHOT
# Needs DISPLAY, WINEPREFIX with a wineserver running, xdotool, openbox, ImageMagick.
set -euo pipefail
exe=$(realpath "$1")
pxgconv=$(realpath "$2")
shot=$(realpath -m "$3")
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
program=""
wm=""
cleanup() {
  [ -n "$program" ] && kill "$program" 2>/dev/null || true
  [ -n "$wm" ] && kill "$wm" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

python3 "$top/tools/scene.py" "$work/scene.bmp"
"$pxgconv" --dither=fs "$work/scene.bmp" "$work/scene.pxg"
read -r width height < <(python3 -c "import struct,sys; w,h=struct.unpack('<HH',open(sys.argv[1],'rb').read(4)); print(w+1,h+1)" "$work/scene.pxg")

openbox >/dev/null 2>&1 & wm=$!
sleep 0.5
cd "$work"
wine "$exe" >/dev/null 2>&1 & program=$!
window=""
for _ in $(seq 100); do
  window=$(xdotool search --name '^Tavrel$' 2>/dev/null | head -1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || fail "no window titled Tavrel"
echo "ok: a window titled Tavrel"
sleep 0.5
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
xdotool key --window "$window" alt+f
sleep 0.5
xdotool key o
sleep 1.5
xdotool type --delay 30 scene.pxg
xdotool key Return
sleep 1.5
eval "$(xdotool getwindowgeometry --shell "$window")"
# The window's inside: the picture, under the title bar and the menu bar.
[ "$WIDTH" -eq "$width" ] || fail "window $WIDTH wide, picture $width"
[ "$HEIGHT" -gt "$height" ] || fail "window $HEIGHT high, picture $height"
echo "ok: the PXG picture opened through the menu fits the window (${WIDTH} x ${HEIGHT})"
mkdir -p "$(dirname "$shot")"
# With the frame the window manager draws around it, title bar included.
import -frame -window "$window" "$shot"
echo "ok: screenshot in $shot"
