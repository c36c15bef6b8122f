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
  share/icons/hicolor/32x32/apps/org.tavrel.Tavrel.png share/metainfo/org.tavrel.Tavrel.metainfo.xml share/mime/packages/tavrel.xml share/man/man1/pxgconv.1; do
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
  ./usr/share/man/man1/pxgconv.1; do
  grep -q " $file\$" <<<"$contents" || fail "the package has no $file"
done
dpkg-deb -x "$deb" "$work/extracted"
[ "$("$work/extracted/usr/bin/pxgconv" --version)" = "pxgconv (Tavrel) 1.01" ] || fail "the packaged pxgconv does not run"
status=0
QT_QPA_PLATFORM=offscreen timeout 3 "$work/extracted/usr/bin/tavrel" >/dev/null 2>&1 || status=$?
[ "$status" = 124 ] || fail "the packaged tavrel did not start and keep running (exit $status)"
echo "package $(basename "$deb") checked: $depends"
