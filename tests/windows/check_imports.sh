#!/usr/bin/env bash
# Each .exe given imports nothing but Windows' own DLLs (no libstdc++, libgcc, winpthread,
# zlib or spng DLL beside it): one file to copy.
#   bash tests/windows/check_imports.sh EXE...
set -uo pipefail
failures=0
for exe in "$@"; do
  imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort -u)
  [ -n "$imports" ] || { echo "FAIL: no import table read from $exe"; failures=$((failures + 1)); continue; }
  bad=0
  for dll in $imports; do
    case "$dll" in
      kernel32.dll | msvcrt.dll | user32.dll | gdi32.dll | advapi32.dll | shell32.dll | ole32.dll | comdlg32.dll | \
        comctl32.dll) ;;
      *) echo "FAIL: $(basename "$exe") imports $dll"; bad=1 ;;
    esac
  done
  failures=$((failures + bad))
  [ "$bad" -eq 0 ] && echo "ok: $(basename "$exe") imports only Windows' own DLLs: $(echo $imports)"
done
exit $((failures > 0))
