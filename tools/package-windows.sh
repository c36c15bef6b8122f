#!/usr/bin/env bash
# Builds the Windows download in build-windows/dist/, installing what is missing:
#   tavrel-VERSION-windows-x64.zip   tavrel.exe, pxgconv.exe and README.txt (Windows line ends)
#   tavrel-VERSION-setup.exe         the same and Explorer's thumbnail handler, as an
#                                 installer made with NSIS (packaging/windows/tavrel.nsi)
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build-windows.sh
bash tools/install-dependencies.sh nsis zip
version=$(bash tools/version.sh)
dist=$PWD/build-windows/dist
stage=$dist/stage
rm -rf "$dist" && mkdir -p "$stage"
cp build-windows/app/tavrel.exe build-windows/cli/pxgconv.exe "$stage/"
x86_64-w64-mingw32-strip "$stage/tavrel.exe" "$stage/pxgconv.exe"
sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' packaging/windows/README.txt >"$stage/README.txt"
(cd "$stage" && zip -q -X "$dist/tavrel-$version-windows-x64.zip" tavrel.exe pxgconv.exe README.txt)
cp app/resources/tavrel.ico "$stage/"
cp build-windows/packaging/windows/path-entry.exe "$stage/"  # the installer's PATH helper
cp build-windows/desktop/explorer/tavrel-thumbnails.dll "$stage/"  # Explorer's thumbnails, installed only
x86_64-w64-mingw32-strip "$stage/path-entry.exe" "$stage/tavrel-thumbnails.dll"
makensis -V2 -DVERSION="$version" -DSOURCE="$stage" -DOUTFILE="$dist/tavrel-$version-setup.exe" packaging/windows/tavrel.nsi
rm -rf "$stage"
echo "built $dist/tavrel-$version-windows-x64.zip and $dist/tavrel-$version-setup.exe"
