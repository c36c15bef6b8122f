#!/usr/bin/env bash
# pxgconv.exe under Wine against the Linux pxgconv, as a person runs both:
#  - every input of a table (the fuzz corpora of BMP, PNG and PXG files, every crash ever
#    found, PXG files of the edge sizes) converted to each format, with and without
#    error diffusion, gives the same files, the same messages and the same exit status;
#  - file names with Cyrillic letters and spaces, backslashes, a read-only file, an
#    existing file without -f.
# Usage: check_pxgconv_exe.sh LINUX_PXGCONV PXGCONV_EXE   (wine and WINEPREFIX set up)
set -uo pipefail
linux=$(realpath "$1")
exe=$(realpath "$2")
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# The table of inputs.
# Short names: a Windows command line holds at most 32767 characters, and a batch takes
# the whole table in one.
mkdir -p "$work/in"
for corpus in bmp png pxg detect; do
  number=0
  for file in "$source_dir/fuzz/corpus/fuzz_$corpus"/* "$source_dir/fuzz/crashes/fuzz_$corpus"/*; do
    [ -f "$file" ] || continue
    number=$((number + 1))
    cp "$file" "$work/in/$corpus$number"
  done
done
python3 - "$work/in" "$source_dir/tools" <<'PYTHON'
import sys
sys.path.insert(0, sys.argv[2])
from pxg_fixtures import write_pxg
# PXG files of the sizes where planar rows go wrong: widths around byte boundaries, the
# largest width, padding bits set in the last byte of each plane row.
def pattern(x, y): return (5 * x + 3 * y + x * y) % 16
for w in list(range(1, 18)) + [31, 32, 33, 61, 64, 65, 127]:
    write_pxg(f'{sys.argv[1]}/edge-{w}x3.pxg', w, 3, pattern, w % 2 == 1, 0x3412)
write_pxg(f'{sys.argv[1]}/edge-65536x1.pxg', 65536, 1, pattern, False, 0x3412)
write_pxg(f'{sys.argv[1]}/edge-1x300.pxg', 1, 300, pattern, True, 0x3412)
PYTHON
inputs=("$work"/in/*)
echo "table: ${#inputs[@]} inputs"

# Each side converts the whole table in one batch per format, into the same folder names
# (messages name the outputs), moved aside afterwards.
run_side() {  # $1: linux or windows
  local side=$1
  cd "$work/in"
  for mode in pxg bmp png pxg-fs; do
    mkdir -p "$work/out/$mode"
    local arguments=(-q -t "${mode%-fs}" -d "../out/$mode")
    [ "$mode" = pxg-fs ] && arguments+=(--dither=fs)
    local status=0
    if [ "$side" = linux ]; then
      "$linux" "${arguments[@]}" -- * >"$work/out/$mode.out" 2>"$work/out/$mode.err" || status=$?
    else
      wine "$exe" "${arguments[@]}" -- * >"$work/out/$mode.out" 2>"$work/out/$mode.err" || status=$?
      # pxgconv.exe joins the outputs it makes with "\": the same names once that is "/".
      sed -i "s|\.\./out/$mode\\\\|../out/$mode/|g" "$work/out/$mode.err"
    fi
    echo "$status" >"$work/out/$mode.status"
  done
  cd - >/dev/null
  mv "$work/out" "$work/$side"
}
run_side linux
run_side windows
for mode in pxg bmp png pxg-fs; do
  if diff -r "$work/linux/$mode" "$work/windows/$mode" >/dev/null &&
    cmp -s "$work/linux/$mode.err" "$work/windows/$mode.err" &&
    cmp -s "$work/linux/$mode.status" "$work/windows/$mode.status"; then
    pass "to $mode: $(ls "$work/linux/$mode" | wc -l) files, $(wc -l <"$work/linux/$mode.err") messages, the same"
  else
    fail "to $mode differs"
    diff -r "$work/linux/$mode" "$work/windows/$mode" | head -5
    diff "$work/linux/$mode.err" "$work/windows/$mode.err" | head -10
  fi
done

# Names and paths as Windows users have them.
mkdir -p "$work/names/Папка с пробелом"
cd "$work/names"
cp "$work/in/edge-9x3.pxg" "Папка с пробелом/Картинка 1.pxg"
"$linux" "Папка с пробелом/Картинка 1.pxg" linux.bmp >/dev/null 2>&1
if wine "$exe" 'Папка с пробелом\Картинка 1.pxg' 'Папка с пробелом\Картинка 1.bmp' &&
  cmp -s linux.bmp "Папка с пробелом/Картинка 1.bmp"; then
  pass "Cyrillic names with spaces and backslashes"
else
  fail "Cyrillic names with spaces and backslashes"
fi
printf 'mine' >kept.bmp
message=$(wine "$exe" "Папка с пробелом/Картинка 1.pxg" kept.bmp 2>&1)
status=$?
if [ "$status" -eq 1 ] && [ "$message" = "pxgconv: kept.bmp: already exists (use -f to replace it)" ] &&
  [ "$(cat kept.bmp)" = mine ]; then
  pass "an existing file is kept without -f"
else
  fail "an existing file without -f: $status '$message'"
fi
wine cmd /c attrib +r kept.bmp >/dev/null 2>&1
message=$(wine "$exe" -f "Папка с пробелом/Картинка 1.pxg" kept.bmp 2>&1)
status=$?
if [ "$status" -eq 1 ] && [ "$message" = "pxgconv: kept.bmp: File access denied" ] && [ "$(cat kept.bmp)" = mine ]; then
  pass "a read-only file is refused"
else
  fail "a read-only file: $status '$message'"
fi
wine cmd /c attrib -r kept.bmp >/dev/null 2>&1
leftovers=$(ls -A | grep -v -e '^Папка с пробелом$' -e '^kept.bmp$' -e '^linux.bmp$' || true)
[ -z "$leftovers" ] && pass "no temporary file left" || fail "left behind: $leftovers"
cd - >/dev/null

# Killed in the middle of a save: the old file whole (or the new one), no temporary file.
mkdir -p "$work/kill"
cd "$work/kill"
python3 - <<'PYTHON'
import struct
w, h = 8192, 2048
row = bytes((x * 37) & 0xFF for x in range(4 * w // 8))
with open('in.pxg', 'wb') as f:
    f.write(struct.pack('<HH', w - 1, h - 1))
    for y in range(h): f.write(row)
    f.write(b'\0\0')
PYTHON
"$linux" in.pxg expected.bmp
printf 'old' >old
killed=0
for part in 2000000 10000000 25000000 40000000; do
  cp old out.bmp
  wine "$exe" -f in.pxg out.bmp &
  program=$!
  # Kill once the hidden temporary file holds `part` bytes of the 48 MB output.
  for _ in $(seq 1000); do
    size=$(stat -c %s .out.bmp.tavrel-* 2>/dev/null | head -1)
    [ -n "$size" ] && [ "$size" -ge "$part" ] && break
    kill -0 "$program" 2>/dev/null || break
    sleep 0.005
  done
  if [ -n "$size" ] && [ "$size" -ge "$part" ] && kill -9 "$program" 2>/dev/null; then killed=$((killed + 1)); fi
  wait "$program" 2>/dev/null
  sleep 0.5  # the wineserver closes the killed process's handles
  if ! cmp -s out.bmp old && ! cmp -s out.bmp expected.bmp; then fail "killed at $size bytes: out.bmp is neither"; fi
  left=$(ls -A | grep -v -e '^in.pxg$' -e '^expected.bmp$' -e '^out.bmp$' -e '^old$' || true)
  [ -n "$left" ] && fail "killed at $size bytes, left behind: $left"
done
[ "$killed" -ge 2 ] || fail "only $killed kills while the output was part-written"
pass "$killed saves killed part-written left the old file or the new one, and nothing else"
cd - >/dev/null

echo "$failures failures"
[ "$failures" -eq 0 ]
