#!/usr/bin/env bash
# Times pxgconv --list and --list --scan on the files that are hardest for a search of
# banks: zeros, one 10-byte pattern repeated (8 x 1 pictures back to back), a bank of
# 16 x 16 pictures that differ (tiny pictures by the hundred thousand), random bytes, at
# 1, 10 and 100 MB. Prints, per family and size, the median seconds, the time per MB and
# the ratio to reading the same bytes (cat to /dev/null, in turns with pxgconv in this one
# run), and for the biggest size the MB/s of --scan.
#   bash bench/bank_search.sh [RUNS]     (after bash tools/build.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
pxgconv=$PWD/build/cli/pxgconv
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# FAMILY MEGABYTES FILE: writes a file of the family.
make_file() {
  python3 - "$1" "$2" "$3" <<'EOF'
import os, random, sys
family, megabytes, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
size = megabytes * 1_000_000
with open(path, "wb") as f:
    if family == "zeros":
        f.write(bytes(size))
    elif family == "pattern":
        f.write((bytes([7, 0, 0, 0, 0x5A, 0xA5, 0x3C, 0xC3, 0, 0]) * (size // 10 + 1))[:size])
    elif family == "tiny-pictures":
        rng = random.Random(1)
        body = bytes(rng.randrange(256) for _ in range(128))
        picture = bytearray([15, 0, 15, 0]) + body + bytes(2)
        out = bytearray()
        n = 0
        while len(out) < size:
            picture[4:7] = n.to_bytes(3, "little")
            out += picture
            n += 1
        f.write(out[: len(out) - len(out) % 134])
    else:
        f.write(os.urandom(size))
EOF
}

run_once() {  # elapsed seconds of a command, output thrown away
  local start end
  start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 || true
  end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", b - a }'
}

median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }

printf '%-14s %5s %-8s %9s %9s %12s\n' family MB command seconds "ms/MB" "x reading"
for family in zeros pattern tiny-pictures random; do
  for megabytes in 1 10 100; do
    file=$work/$family-$megabytes.dat
    make_file "$family" "$megabytes" "$file"
    cat "$file" >/dev/null
    read_times=() list_times=() scan_times=()
    for _ in $(seq "$runs"); do
      read_times+=("$(run_once cat "$file")")
      list_times+=("$(run_once "$pxgconv" --list "$file")")
      scan_times+=("$(run_once "$pxgconv" --list --scan "$file")")
    done
    reading=$(median "${read_times[@]}")
    for command in list scan; do
      if [ "$command" = list ]; then seconds=$(median "${list_times[@]}"); else seconds=$(median "${scan_times[@]}"); fi
      awk -v f="$family" -v m="$megabytes" -v c="--$command" -v s="$seconds" -v r="$reading" \
        'BEGIN { printf "%-14s %5d %-8s %9.3f %9.2f %12.1f\n", f, m, c, s, 1000 * s / m, s / (r > 0 ? r : 1e-9) }'
    done
    [ "$megabytes" = 100 ] && awk -v f="$family" -v s="$(median "${scan_times[@]}")" \
      'BEGIN { printf "%-14s --scan of 100 MB: %.0f MB/s\n", f, 100 / s }'
    rm -f "$file"
  done
done
