#!/usr/bin/env bash
# Takes the README's screenshot: the real window under a real X display (Xvfb), a PXG
# picture opened through File > Open PXG file... by keystrokes, the screen grabbed.
#   bash tools/screenshot-window.sh        (after bash tools/build.sh; writes docs/screenshot.png)
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-dependencies.sh xvfb xauth xdotool x11-apps imagemagick
top=$PWD
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 tools/scene.py "$work/scene.bmp"
build/cli/pxgconv --dither=fs "$work/scene.bmp" "$work/scene.pxg"

cat > "$work/take.sh" <<SCRIPT
set -e
cd "$work"
"$top/build/app/tavrel" & program=\$!
sleep 1.5
window=\$(xdotool search --name '^Tavrel\$' | head -1)
xdotool windowfocus --sync "\$window"
xdotool key --window "\$window" alt+f
sleep 0.4
xdotool key o
sleep 1
xdotool type --delay 20 scene.pxg
xdotool key Return
sleep 1
eval \$(xdotool getwindowgeometry --shell "\$window")
xwd -root -silent | convert xwd:- -crop "\${WIDTH}x\${HEIGHT}+\${X}+\${Y}" +repage "$top/docs/screenshot.png"
kill \$program
SCRIPT
xvfb-run -a -s "-screen 0 1024x768x24" bash "$work/take.sh"
echo "wrote docs/screenshot.png"
