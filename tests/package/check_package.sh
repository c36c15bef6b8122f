#!/usr/bin/env bash
# Installs Tavrel into a scratch root and builds its Debian package, then checks what a
# desktop expects: the files in place, the desktop entry, the AppStream data, the MIME
# type (the RIP icon names at a lower weight), the man pages, a package that lintian
# passes without an error or a warning, whose dependencies were computed from the
# binaries and whose programs run: the thumbnailer (which leaves alone a Windows icon
# named as a RIP icon) and the gdk-pixbuf loader, through gdk-pixbuf's own thumbnailer.
#   check_package.sh BUILD_FOLDER
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_package: $*" >&2; exit 1; }
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

root=$work/root/usr
cmake --install "$build" --prefix "$root" >/dev/null
for file in bin/tavrel bin/pxgconv share/applications/org.tavrel.Tavrel.desktop \
  share/icons/hicolor/32x32/apps/org.tavrel.Tavrel.png share/metainfo/org.tavrel.Tavrel.metainfo.xml share/mime/packages/tavrel.xml share/man/man1/pxgconv.1.gz \
  share/man/man1/tavrel.1.gz share/doc/tavrel/copyright share/doc/tavrel/changelog.gz \
  share/thumbnailers/tavrel.thumbnailer; do
  [ -e "$root/$file" ] || fail "cmake --install did not install $file"
done

desktop-file-validate "$root/share/applications/org.tavrel.Tavrel.desktop"
grep -q '^Name=Tavrel$' "$root/share/applications/org.tavrel.Tavrel.desktop" || fail "the desktop entry is not named Tavrel"
grep -q '^Categories=Graphics;' "$root/share/applications/org.tavrel.Tavrel.desktop" || fail "the desktop entry is not in Graphics"
grep -q '^Exec=tavrel$' "$root/share/applications/org.tavrel.Tavrel.desktop" || fail "the desktop entry passes arguments"
appstreamcli validate --no-net --explain "$root/share/metainfo/org.tavrel.Tavrel.metainfo.xml"
# The license software centres show is the one LICENSE and the copyright file give.
grep -q '<project_license>MIT</project_license>' "$root/share/metainfo/org.tavrel.Tavrel.metainfo.xml" ||
  fail "the AppStream data does not say MIT"
grep -q '^License: Expat' "$root/share/doc/tavrel/copyright" || fail "the copyright file does not say MIT (Expat)"
update-mime-database "$root/share/mime" >/dev/null 2>&1
grep -q '^image/x-pxg:\*\.pxg$' "$root/share/mime/globs" || fail "the MIME database does not know *.pxg"
for name in icn msk hic; do
  grep -q "^30:image/x-pxg:\*\.$name\$" "$root/share/mime/globs2" || fail "the MIME database has no *.$name of weight 30"
done
for page in pxgconv tavrel; do
  warnings=$(zcat "$root/share/man/man1/$page.1.gz" | groff -man -Tutf8 -ww -z 2>&1)
  [ -z "$warnings" ] || fail "the man page of $page has warnings: $warnings"
done

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/tavrel_*.deb)
report=$(lintian --fail-on error,warning --tag-display-limit 0 "$deb" 2>&1) || fail "lintian: $report"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6widgets6 libqt6gui6 libqt6core6 libspng0 libstdc++6 libc6 libgdk-pixbuf-2.0-0; do
  grep -q "$library" <<<"$depends" || fail "the package does not depend on $library: $depends"
done
# GIMP's plug-in is a package of its own, so that Tavrel brings no GIMP: tavrel neither
# holds it nor depends on libgimp; tavrel-gimp passes lintian, depends on GIMP, and its
# plug-in, from where the package puts it, runs in GIMP (a few of the plug-in's cases).
if grep -q '^TAVREL_GIMP:BOOL=ON$' "$build/CMakeCache.txt"; then
  gimp_deb=$(ls "$work"/package/tavrel-gimp_*.deb 2>/dev/null) || fail "cpack made no tavrel-gimp package"
  report=$(lintian --fail-on error,warning --tag-display-limit 0 "$gimp_deb" 2>&1) || fail "lintian (tavrel-gimp): $report"
  gimp_depends=$(dpkg-deb -f "$gimp_deb" Depends)
  for library in 'gimp (>= 2.10)' libgimp2.0 libgegl-0.4-0; do
    grep -qF "$library" <<<"$gimp_depends" || fail "tavrel-gimp does not depend on $library: $gimp_depends"
  done
  ! grep -q gimp <<<"$(dpkg-deb -f "$deb" Depends)" || fail "tavrel depends on GIMP"
  ! dpkg-deb -c "$deb" | grep -q 'plug-ins' || fail "tavrel holds the GIMP plug-in"
  dpkg-deb -x "$gimp_deb" "$work/gimp"
  for file in usr/lib/gimp/2.0/plug-ins/file-pxg/file-pxg usr/share/doc/tavrel-gimp/copyright usr/share/doc/tavrel-gimp/changelog.gz; do
    [ -e "$work/gimp/$file" ] || fail "tavrel-gimp has no /$file"
  done
  python3 "$source_dir/tests/desktop/gimp_plugin_test.py" "$work/gimp/usr/lib/gimp/2.0/plug-ins" \
    "$build/cli/pxgconv" --quick || fail "the packaged GIMP plug-in failed its cases"
fi
contents=$(dpkg-deb -c "$deb")
for file in ./usr/bin/tavrel ./usr/bin/pxgconv ./usr/share/applications/org.tavrel.Tavrel.desktop \
  ./usr/share/man/man1/pxgconv.1.gz ./usr/share/thumbnailers/tavrel.thumbnailer \
  ./usr/lib/x86_64-linux-gnu/gdk-pixbuf-2.0/2.10.0/loaders/libpixbufloader-pxg.so; do
  grep -q " $file\$" <<<"$contents" || fail "the package has no $file"
done
dpkg-deb -x "$deb" "$work/extracted"
[ "$("$work/extracted/usr/bin/pxgconv" --version)" = "pxgconv (Tavrel) $(bash "$(dirname "$0")/../../tools/version.sh")" ] || fail "the packaged pxgconv does not run"
# The thumbnailer as a file manager runs it: its MIME type, TryExec found on the PATH, the
# Exec line split into words with %s, %i and %o put in, the output a file it has made.
entry=$work/extracted/usr/share/thumbnailers/tavrel.thumbnailer
grep -qx 'MimeType=image/x-pxg;' "$entry" || fail "the thumbnailer is not for image/x-pxg"
python3 - "$entry" "$work/extracted/usr/bin" "$work/thumbs" "$source_dir/tools" <<'PYTHON' || fail "the thumbnailer failed"
import configparser, os, shlex, shutil, struct, subprocess, sys
entry, bin_dir, work, tools = sys.argv[1:]
sys.path.insert(0, tools)
from pxg_fixtures import write_pxg
config = configparser.ConfigParser(interpolation=None)
config.read(entry)
section = config["Thumbnailer Entry"]
env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"])
assert shutil.which(section["TryExec"], path=env["PATH"]), "TryExec not found"
os.makedirs(work)
cases = [("tiny.pxg", 9, 7, 256, (252, 196)), ("large.pxg", 640, 480, 128, (128, 96))]
for name, width, height, size, expected in cases:
    picture = os.path.join(work, name)
    write_pxg(picture, width, height, lambda x, y: (x // 3 + y) % 16)
    output = os.path.join(work, name + ".png")
    open(output, "wb").close()  # file managers make the output file first
    words = [w.replace("%s", str(size)).replace("%i", picture).replace("%o", output) for w in shlex.split(section["Exec"])]
    subprocess.run(words, env=env, check=True, timeout=60)
    with open(output, "rb") as f:
        head = f.read(26)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", name + ": not a PNG"
    got = struct.unpack(">II", head[16:24])
    assert got == expected, f"{name}: {got}, expected {expected}"
    print(f"thumbnail of {name} ({width} x {height}) at {size}: {got[0]} x {got[1]}")
# A Windows icon named as a RIP icon: the MIME database gives it the PXG type by name, and
# the thumbnailer refuses it by content: a failure, and the output the file manager made
# left empty.
icon = os.path.join(work, "ARROW.ICN")
with open(icon, "wb") as f:
    f.write(bytes([0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 4, 0, 40, 1, 0, 0, 22, 0, 0, 0]) + bytes(296))
output = os.path.join(work, "ARROW.png")
open(output, "wb").close()
words = [w.replace("%s", "128").replace("%i", icon).replace("%o", output) for w in shlex.split(section["Exec"])]
result = subprocess.run(words, env=env, timeout=60, capture_output=True)
assert result.returncode != 0, "a Windows icon was thumbnailed"
assert os.path.getsize(output) == 0, "the thumbnailer wrote over the output of a Windows icon"
print("a Windows icon named ARROW.ICN: refused (exit %d), nothing written" % result.returncode)
PYTHON

status=0
QT_QPA_PLATFORM=offscreen timeout 3 "$work/extracted/usr/bin/tavrel" >/dev/null 2>&1 || status=$?
[ "$status" = 124 ] || fail "the packaged tavrel did not start and keep running (exit $status)"

# The packaged loader, through gdk-pixbuf's own tools: its cache line, then
# gdk-pixbuf-thumbnailer opening a PXG picture by its name. A loader built with the
# sanitizers cannot be loaded by programs built without them (the loader's tests cover it
# there, in a program that has them).
loaders=$work/extracted/usr/lib/x86_64-linux-gnu/gdk-pixbuf-2.0/2.10.0/loaders
if ldd "$loaders/libpixbufloader-pxg.so" | grep -q 'lib[at]san'; then
  echo "package $(basename "$deb") checked, but for its loader in gdk-pixbuf's tools (a sanitizers' build)"
  exit 0
fi
query=$(pkg-config --variable=gdk_pixbuf_query_loaders gdk-pixbuf-2.0)
"$query" "$loaders/libpixbufloader-pxg.so" >"$work/loaders.cache"
grep -q '"image/x-pxg"' "$work/loaders.cache" || fail "gdk-pixbuf does not list the loader's MIME type"
mkdir -p "$work/share/mime/packages"
cp "$work/extracted/usr/share/mime/packages/tavrel.xml" "$work/share/mime/packages/"
update-mime-database "$work/share/mime" >/dev/null 2>&1
python3 -c "import sys; sys.path.insert(0, sys.argv[1]); from pxg_fixtures import write_pxg; write_pxg(sys.argv[2], 40, 30, lambda x, y: (x + y) % 16)" \
  "$source_dir/tools" "$work/viewer.pxg"
GDK_PIXBUF_MODULE_FILE=$work/loaders.cache XDG_DATA_DIRS=$work/share:/usr/share \
  gdk-pixbuf-thumbnailer -s 128 "$work/viewer.pxg" "$work/viewer.png" || fail "gdk-pixbuf-thumbnailer did not open a PXG picture"
[ "$(head -c 8 "$work/viewer.png" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] || fail "gdk-pixbuf-thumbnailer wrote no PNG"
echo "gdk-pixbuf-thumbnailer opened viewer.pxg through the packaged loader"
echo "package $(basename "$deb") checked: $depends"
