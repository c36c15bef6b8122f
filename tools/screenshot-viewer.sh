#!/usr/bin/env bash
# Takes docs/screenshot-viewer.png: an image viewer of the desktop (gpicview, which opens
# pictures through gdk-pixbuf) showing a PXG picture through Tavrel's loader, under Xvfb,
# with a loaders' cache and a MIME database of its own (nothing installed system-wide).
#   bash tools/screenshot-viewer.sh     (after bash tools/build.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-dependencies.sh gpicview imagemagick xvfb xauth
top=$PWD
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/bench/make_bench_picture photo 320 200 "$work/title.bmp"
build/cli/pxgconv -q --dither=fs "$work/title.bmp" "$work/TITLE.PXG"
query=$(pkg-config --variable=gdk_pixbuf_query_loaders gdk-pixbuf-2.0)
"$query" "$(pkg-config --variable=gdk_pixbuf_moduledir gdk-pixbuf-2.0)"/*.so build/desktop/libpixbufloader-pxg.so \
  >"$work/loaders.cache" 2>/dev/null
mkdir -p "$work/share/mime/packages"
cp data/tavrel-mime.xml "$work/share/mime/packages/tavrel.xml"
update-mime-database "$work/share/mime" >/dev/null 2>&1
cat >"$work/shot.sh" <<SHOT
export GDK_PIXBUF_MODULE_FILE=$work/loaders.cache XDG_DATA_DIRS=$work/share:/usr/share
gpicview $work/TITLE.PXG &
sleep 3
import -window root $work/screen.png
kill %1
SHOT
xvfb-run -a -s "-screen 0 800x600x24 -nolisten tcp" bash "$work/shot.sh"
convert "$work/screen.png" -crop 640x480+0+0 +repage "$top/docs/screenshot-viewer.png"
echo "wrote docs/screenshot-viewer.png"
