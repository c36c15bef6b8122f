#!/usr/bin/env bash
# Screenshots of the window as people use it, on a real X display (Xvfb 1280 x 1024 with
# the openbox window manager), driven by keystrokes: a name typed into the PXG open
# dialog and previewed beside it, a 1 x 1 picture, the help view with the focus on Back,
# Enter on Back, a 4000 x 3000 picture with scroll bars, and a wide picture previewed
# while the dialog is open. At another display scale: QT_SCALE_FACTOR=1.5 bash ...
#   bash tools/screenshot-window-cases.sh [DIR]     (after bash tools/build.sh; PNG files into DIR)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
out=$(realpath -m "${1:-window-shots}")
mkdir -p "$out"
bash tools/install-dependencies.sh xvfb xauth xdotool x11-apps imagemagick openbox
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work" "$top/tools" <<'PYTHON'
import sys
sys.path.insert(0, sys.argv[2])
from pxg_fixtures import write_pxg
write_pxg(sys.argv[1] + '/tiny.pxg', 1, 1, lambda x, y: 12)
write_pxg(sys.argv[1] + '/a.pxg', 40, 30, lambda x, y: (x // 5 + y // 5) % 16)
write_pxg(sys.argv[1] + '/wide.pxg', 640, 120, lambda x, y: (x // 16 + y // 8) % 16)
PYTHON
# 4000 x 3000: a repeating pattern, written row by row.
python3 - "$work" <<'PYTHON'
import struct, sys
w, h, plane = 4000, 3000, 500
row = bytes(0xF0 if p % 2 == 0 else 0x3C for p in range(4 * plane))
with open(sys.argv[1] + '/huge.pxg', 'wb') as f:
    f.write(struct.pack('<HH', w - 1, h - 1))
    for y in range(h): f.write(row)
    f.write(b'\0\0')
PYTHON

cat > "$work/take.sh" <<SCRIPT
set -e
cd "$work"
openbox >/dev/null 2>&1 &
sleep 1
shot() { sleep 1.5; xwd -root -silent | convert xwd:- "$out/\$1.png"; }
open_pxg() { xdotool key alt+f; sleep 0.5; xdotool key o; sleep 1.5; xdotool type --delay 60 "\$1"; sleep 1; }
"$top/build/app/tavrel" & program=\$!
sleep 2
xdotool windowactivate --sync "\$(xdotool search --name '^Tavrel\$' | head -1)" || true
open_pxg a.pxg; shot 1-typed-name-previewed-beside-the-dialog; xdotool key Return
open_pxg tiny.pxg; xdotool key Return; shot 2-one-pixel-picture
xdotool key alt+f; sleep 0.5; xdotool key Right; sleep 0.5; xdotool key h; shot 3-help-view-focus-on-back
xdotool key Return; shot 4-after-enter-on-back
open_pxg huge.pxg; sleep 2; xdotool key Return; sleep 2; shot 5-huge-picture-with-scroll-bars
open_pxg tiny.pxg; xdotool key Return; sleep 1
open_pxg wide.pxg; sleep 1; shot 6-wide-picture-previewed-beside-the-dialog; xdotool key Escape
kill \$program
SCRIPT
xvfb-run -a -s "-screen 0 1280x1024x24" bash "$work/take.sh" 2>/dev/null
echo "wrote $(ls "$out" | wc -l) screenshots to $out"
