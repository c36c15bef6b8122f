#!/usr/bin/env bash
# The Windows download as a person uses it, under Wine (WINEPREFIX set up, a wineserver
# running):
#  - the zip holds tavrel.exe, pxgconv.exe and README.txt with Windows line ends, and its
#    programs run from where it was unpacked;
#  - the installer, run silently, puts the three files, Explorer's thumbnail handler and
#    its uninstaller into Program Files\Tavrel, adds the Start-menu entry and the
#    uninstaller's entry among the installed programs, registers the thumbnail handler for
#    .pxg, .icn, .msk and .hic (leaving alone a name another program's handler has), and
#    changes no other file; the installed programs run;
#    with its box ticked (as a silent install leaves it), it adds Program Files\Tavrel to
#    the machine's PATH, after what was there;
#  - the uninstaller takes all of it away again, the PATH entry too and no other;
#  - with machine PATHs of every kind (none, 1,023 to 32,000 characters, REG_SZ and
#    REG_EXPAND_SZ, with and without a final ";"), install then uninstall gives the value
#    back byte for byte, and the entry is added once, at the end, with no empty entry.
#   bash tests/windows/check_package_windows.sh DIST_FOLDER
set -uo pipefail
dist=$(realpath "$1")
release=$(bash "$(dirname "$0")/../../tools/version.sh")
zip=$dist/tavrel-$release-windows-x64.zip
setup=$dist/tavrel-$release-setup.exe
drive=$WINEPREFIX/drive_c
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tavrel'

listing=$(unzip -Z1 "$zip" | sort | tr '\n' ' ')
[ "$listing" = "README.txt pxgconv.exe tavrel.exe " ] || fail "the zip holds: $listing"
unzip -q "$zip" -d "$work/unpacked"
lines=$(wc -l <"$work/unpacked/README.txt")
crlf=$(grep -c $'\r$' "$work/unpacked/README.txt")
[ "$lines" -gt 10 ] && [ "$lines" -eq "$crlf" ] || fail "README.txt: $crlf of $lines lines end in CR LF"
version=$(wine "$work/unpacked/pxgconv.exe" --version)
[ "$version" = "pxgconv (Tavrel) $release" ] || fail "the unpacked pxgconv.exe says: $version"
[ "$failures" -eq 0 ] && pass "the zip: three files, README.txt with CR LF line ends, pxgconv.exe runs from it"

# A run stopped half way may have left an installation in this prefix: start without it.
rm -rf "$drive/Program Files/Tavrel" "$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Tavrel.lnk"
wine reg delete "$key" /f >/dev/null 2>&1 || true

# The machine's PATH, exported whole (its type and its bytes), as the installer finds it
# and as the uninstaller must leave it.
environment='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
values="python3 $(dirname "$0")/path_values.py"
# Wine's reg.exe has been seen to end once without writing its file (one run in several):
# a missing file is exported again, twice at most.
exportPath() {
  local attempt
  for attempt in 1 2 3; do
    rm -f "$1"
    wine reg export "$environment" "$(winepath -w "$1")" /y >/dev/null 2>&1
    [ -s "$1" ] && return 0
    sleep 0.2
  done
  echo "check_package_windows: wine reg export wrote no $1" >&2
  return 1
}
machinePath() { exportPath "$work/now.reg" && $values show "$work/now.reg"; }
exportPath "$work/path-before.reg"
pathBefore=$($values show "$work/path-before.reg")

# Every file of the Windows drive, but for the temporary folders that any program uses.
files() { (cd "$drive" && find . -type f -o -type l | grep -v -e '/Temp/' -e '^./windows/' | sort); }
files >"$work/before"
wine "$setup" /S
files >"$work/installed"
expected="./Program Files/Tavrel/README.txt
./Program Files/Tavrel/Uninstall.exe
./Program Files/Tavrel/pxgconv.exe
./Program Files/Tavrel/tavrel-thumbnails.dll
./Program Files/Tavrel/tavrel.exe
./ProgramData/Microsoft/Windows/Start Menu/Programs/Tavrel.lnk"
added=$(comm -13 "$work/before" "$work/installed")
removed=$(comm -23 "$work/before" "$work/installed")
[ "$added" = "$expected" ] || fail "the installer added: $(echo "$added" | tr '\n' ';')"
[ -z "$removed" ] || fail "the installer removed: $(echo "$removed" | tr '\n' ';')"
cmp -s "$drive/Program Files/Tavrel/README.txt" "$work/unpacked/README.txt" || fail "the installed README.txt differs"
version=$(wine "C:\\Program Files\\Tavrel\\pxgconv.exe" --version)
[ "$version" = "pxgconv (Tavrel) $release" ] || fail "the installed pxgconv.exe says: $version"
uninstall=$(wine reg query "$key" /v UninstallString 2>/dev/null | tr -d '\r' | grep UninstallString)
case "$uninstall" in
  *'"C:\Program Files\Tavrel\Uninstall.exe"'*) ;;
  *) fail "the uninstaller's entry: $uninstall" ;;
esac
[ "$(machinePath)" = "$pathBefore;C:\Program Files\Tavrel" ] || fail "the PATH after installing: $(machinePath)"
publisher=$(wine reg query "$key" /v Publisher 2>/dev/null | tr -d '\r' | sed -n 's/^ *Publisher *REG_SZ *//p')
[ "$publisher" = "The Tavrel authors" ] || fail "the publisher: $publisher"
thumbnailClass='{4F56B765-76C2-4C79-A399-52DC785F0D9D}'
thumbnailHandler='{e357fccd-a995-4576-b01f-234630154e96}'
defaultOf() { wine reg query "$1" /ve 2>/dev/null | tr -d '\r' | sed -n 's/^ *(Default) *REG_SZ *//p'; }
server=$(defaultOf "HKLM\Software\Classes\CLSID\\$thumbnailClass\InprocServer32")
[ "$server" = 'C:\Program Files\Tavrel\tavrel-thumbnails.dll' ] || fail "the thumbnail handler's class names: $server"
for extension in .pxg .icn .msk .hic; do
  handler=$(defaultOf "HKCR\\$extension\ShellEx\\$thumbnailHandler")
  [ "$handler" = "$thumbnailClass" ] || fail "the thumbnail handler of $extension: $handler"
done
[ "$failures" -eq 0 ] && pass "the installer: Program Files\\Tavrel, the Start-menu entry, the uninstaller and its entry, its folder in the PATH, the thumbnail handler, nothing else"

# NSIS's uninstaller copies itself to the temporary folder and goes on from there, so
# that it can remove itself: wait for the folder, then its entry, to go.
uninstall() {
  wine "C:\\Program Files\\Tavrel\\Uninstall.exe" /S
  for _ in $(seq 300); do
    [ -d "$drive/Program Files/Tavrel" ] || break
    sleep 0.1
  done
  for _ in $(seq 100); do
    wine reg query "$key" >/dev/null 2>&1 || break
    sleep 0.1
  done
  sleep 0.5  # the copy's last steps: the Start-menu entry
}
uninstall
files >"$work/uninstalled"
left=$(comm -3 "$work/before" "$work/uninstalled")
[ -z "$left" ] || fail "after uninstalling, differing from before: $(echo "$left" | tr '\n' ';')"
[ -d "$drive/Program Files/Tavrel" ] && fail "Program Files\\Tavrel is still there"
wine reg query "$key" >/dev/null 2>&1 && fail "the uninstaller's entry is still there"
exportPath "$work/path-after.reg"
cmp -s "$work/path-before.reg" "$work/path-after.reg" || fail "the PATH after uninstalling: $(machinePath)"
wine reg query "HKLM\Software\Classes\CLSID\\$thumbnailClass" >/dev/null 2>&1 && fail "the thumbnail handler's class is still there"
for extension in .pxg .icn .msk .hic; do
  wine reg query "HKLM\Software\Classes\\$extension" >/dev/null 2>&1 && fail "the key of $extension is still there"
done
[ "$failures" -eq 0 ] && pass "the uninstaller took everything away"

# Another program's thumbnail handler for .msk files: left as it was, by the installer and
# by the uninstaller; the other names are Tavrel's, then gone.
before=$failures
other='{00000000-1111-2222-3333-444444444444}'
wine reg add "HKLM\Software\Classes\.msk\ShellEx\\$thumbnailHandler" /ve /d "$other" /f >/dev/null 2>&1
wine "$setup" /S
[ "$(defaultOf "HKCR\.msk\ShellEx\\$thumbnailHandler")" = "$other" ] || fail "the installer replaced another program's handler of .msk"
[ "$(defaultOf "HKCR\.icn\ShellEx\\$thumbnailHandler")" = "$thumbnailClass" ] || fail "no thumbnail handler of .icn beside another of .msk"
uninstall
[ "$(defaultOf "HKCR\.msk\ShellEx\\$thumbnailHandler")" = "$other" ] || fail "the uninstaller took another program's handler of .msk"
wine reg query "HKLM\Software\Classes\.icn" >/dev/null 2>&1 && fail "the key of .icn is still there"
wine reg delete "HKLM\Software\Classes\.msk" /f >/dev/null 2>&1
[ "$failures" -eq "$before" ] && pass "another program's thumbnail handler left as it was"

# Every kind of machine PATH: install, check, uninstall, compare byte for byte.
before=$failures
cases="none:-:0"
for length in 1023 1024 4000 32000; do
  for type in sz expand; do
    for trailing in 0 1; do cases="$cases $length:$type:$trailing"; done
  done
done
for case in $cases; do
  IFS=: read -r length type trailing <<<"$case"
  $values make "$length" "$type" "$trailing" "$work/set.reg"
  wine reg import "$(winepath -w "$work/set.reg")" >/dev/null 2>&1
  exportPath "$work/case-before.reg"
  shown=$($values show "$work/case-before.reg")
  wine "$setup" /S
  installed=$(machinePath)
  if [ "$length" = none ]; then
    expected="expand C:\Program Files\Tavrel"
  elif [ "$trailing" = 1 ]; then
    expected="${shown}C:\Program Files\Tavrel"
  else
    expected="$shown;C:\Program Files\Tavrel"
  fi
  [ "$installed" = "$expected" ] || fail "PATH $case: after installing, ${installed:0:60}...${installed: -60}"
  uninstall
  exportPath "$work/case-after.reg"
  cmp -s "$work/case-before.reg" "$work/case-after.reg" || fail "PATH $case: not given back as it was"
done
wine reg import "$(winepath -w "$work/path-before.reg")" >/dev/null 2>&1
[ "$failures" -eq "$before" ] && pass "machine PATHs of every kind: the entry added once, each given back byte for byte"
exit $((failures > 0))
