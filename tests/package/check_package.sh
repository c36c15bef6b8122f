#!/usr/bin/env bash
# Installs Tavrel into a scratch root and builds its Debian package, then checks what a
# desktop expects: the files in place, the desktop entry, the AppStream data, the MIME
# type, the man page, and a package whose dependencies were computed from the binaries
# and whose programs run.
#   check_package.sh BUILD_FOLDER
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_package: $*" >&2; exit 1; }

root=$work/root/usr
cmake --install "$build" --prefix "$root" >/dev/null
for file in bin/tavrel bin/pxgconv share/applications/org.tavrel.Tavrel.desktop \
  share/icons/hicolor/32x32/apps/org.tavrel.Tavrel.png share/metainfo/org.tavrel.Tavrel.metainfo.xml share/mime/packages/tavrel.xml share/man/man1/pxgconv.1 \
  share/thumbnailers/tavrel.thumbnailer; do
  [ -e "$root/$file" ] || fail "cmake --install did not install $file"
done

desktop-file-validate "$root/share/applications/org.tavrel.Tavrel.desktop"
grep -q '^Name=Tavrel$' "$root/share/applications/org.tavrel.Tavrel.desktop" || fail "the desktop entry is not named Tavrel"
grep -q '^Categories=Graphics;' "$root/share/applications/org.tavrel.Tavrel.desktop" || fail "the desktop entry is not in Graphics"
grep -q '^Exec=tavrel$' "$root/share/applications/org.tavrel.Tavrel.desktop" || fail "the desktop entry passes arguments"
appstreamcli validate --no-net --explain "$root/share/metainfo/org.tavrel.Tavrel.metainfo.xml"
update-mime-database "$root/share/mime" >/dev/null 2>&1
grep -q '^image/x-pxg:\*\.pxg$' "$root/share/mime/globs" || fail "the MIME database does not know *.pxg"
warnings=$(groff -man -Tutf8 -ww -z "$root/share/man/man1/pxgconv.1" 2>&1)
[ -z "$warnings" ] || fail "the man page has warnings: $warnings"

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/tavrel_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6widgets6 libqt6gui6 libqt6core6 libspng0 libstdc++6 libc6; do
  grep -q "$library" <<<"$depends" || fail "the package does not depend on $library: $depends"
done
contents=$(dpkg-deb -c "$deb")
for file in ./usr/bin/tavrel ./usr/bin/pxgconv ./usr/share/applications/org.tavrel.Tavrel.desktop \
  ./usr/share/man/man1/pxgconv.1 ./usr/share/thumbnailers/tavrel.thumbnailer; do
  grep -q " $file\$" <<<"$contents" || fail "the package has no $file"
done
dpkg-deb -x "$deb" "$work/extracted"
[ "$("$work/extracted/usr/bin/pxgconv" --version)" = "pxgconv (Tavrel) $(bash "$(dirname "$0")/../../tools/version.sh")" ] || fail "the packaged pxgconv does not run"
# The thumbnailer as a file manager runs it: its MIME type, TryExec found on the PATH, the
# Exec line split into words with %s, %i and %o put in, the output a file it has made.
entry=$work/extracted/usr/share/thumbnailers/tavrel.thumbnailer
grep -qx 'MimeType=image/x-pxg;' "$entry" || fail "the thumbnailer is not for image/x-pxg"
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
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
PYTHON

status=0
QT_QPA_PLATFORM=offscreen timeout 3 "$work/extracted/usr/bin/tavrel" >/dev/null 2>&1 || status=$?
[ "$status" = 124 ] || fail "the packaged tavrel did not start and keep running (exit $status)"
echo "package $(basename "$deb") checked: $depends"
