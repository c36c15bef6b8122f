#!/usr/bin/env bash
# Takes docs/screenshot-gimp.png: GIMP, under Xvfb with a profile of its own and the
# plug-in from build/, with a bank of six sprites open as layers and the plug-in's export
# dialog in front (nothing installed system-wide but GIMP); no window manager, so the
# dialog has no title bar.
#   bash tools/screenshot-gimp.sh     (after bash tools/build.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-dependencies.sh gimp imagemagick xvfb xauth
top=$PWD
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# SPRITES.DAT: a text header, then six 32 x 24 sprites back to back.
python3 - "$top/tools" "$work" <<'PYTHON'
import math, os, sys
sys.path.insert(0, sys.argv[1])
from pxg_fixtures import write_pxg
work = sys.argv[2]
bank = bytearray(b'SPRITES BANK\r\n\x1a'.ljust(32, b'\0'))
for i in range(6):
    def index(x, y, i=i):
        if math.hypot(x - 16, y - 12) < 4 + i:
            return (9 + i) % 16
        if (x + y + i) % 7 == 0:
            return 14
        return 1 if y < 12 else 2
    write_pxg(os.path.join(work, 'one.pxg'), 32, 24, index)
    with open(os.path.join(work, 'one.pxg'), 'rb') as f:
        bank += f.read()
with open(os.path.join(work, 'SPRITES.DAT'), 'wb') as f:
    f.write(bank)
PYTHON
echo "(plug-in-path \"$top/build/gimp-plug-ins:\${gimp_plug_in_dir}/plug-ins\")" >"$work/gimprc"
cat >"$work/shot.sh" <<SHOT
export GIMP2_DIRECTORY=$work/profile XDG_CACHE_HOME=$work/cache
gimp-2.10 -n -d -f -s --gimprc=$work/gimprc --batch-interpreter=plug-in-script-fu-eval -b '(let* ((image (car (file-pxg-load 1 "$work/SPRITES.DAT" "SPRITES.DAT"))) (layer (car (gimp-image-get-active-drawable image)))) (gimp-display-new image) (gimp-displays-flush) (file-pxg-save 0 image layer "$work/SPRITE.ICN" "SPRITE.ICN" 0 0 ""))' >$work/gimp.log 2>&1 &
sleep 30
import -window root $work/screen.png
kill %1
SHOT
xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" bash "$work/shot.sh"
# GIMP's window, without a window manager at (200, 32) in Xvfb's screen.
convert "$work/screen.png" -crop 1025x768+200+32 +repage "$top/docs/screenshot-gimp.png"
echo "wrote docs/screenshot-gimp.png"
