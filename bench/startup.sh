#!/usr/bin/env bash
# Times what a small conversion costs as a whole process, where start-up is most of it: a
# 48 x 35 icon's thumbnail and its PXG to PNG, against `pxgconv --version` (the least a
# run costs) and the desktop's own gdk-pixbuf-thumbnailer on the same picture as PNG. The
# commands take turns, round after round, and each ratio is the median of the rounds'
# own ratios (paired runs: a round's commands meet the same load). Each run writes a new
# file, as a thumbnailer does (ROUND in a command is the round's number); replacing a file
# costs its fsync more (bench/write_contention.sh times that).
#   bash bench/startup.sh [ROUNDS] [BASELINE_PXGCONV]     (after bash tools/build.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-31}
baseline=${2:-}
[ -z "$baseline" ] || baseline=$(realpath "$baseline")
bash tools/install-dependencies.sh libgdk-pixbuf2.0-bin
pxgconv=$PWD/build/cli/pxgconv
make=$PWD/build/bench/make_bench_picture
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

$make photo 48 35 icon.bmp
$pxgconv -q icon.bmp icon.pxg
$pxgconv -q icon.pxg icon.png

names=("pxgconv --version" "pxgconv --thumbnail 128 icon.pxg" "pxgconv icon.pxg to PNG"
  "gdk-pixbuf-thumbnailer -s 128 icon.png" "pxgconv --dither=fs icon.bmp to PXG")
commands=("$pxgconv --version" "$pxgconv --thumbnail 128 icon.pxg t-ROUND.png" "$pxgconv icon.pxg o-ROUND.png"
  "gdk-pixbuf-thumbnailer -s 128 icon.png g-ROUND.png" "$pxgconv --dither=fs icon.bmp d-ROUND.pxg")
if [ -n "$baseline" ]; then
  names+=("baseline --thumbnail 128 icon.pxg" "baseline icon.pxg to PNG" "baseline --dither=fs icon.bmp to PXG")
  commands+=("$baseline --thumbnail 128 icon.pxg bt-ROUND.png" "$baseline icon.pxg bo-ROUND.png"
    "$baseline --dither=fs icon.bmp bd-ROUND.pxg")
fi

# One run's wall seconds, with microseconds.
run_once() {
  local start end
  start=$EPOCHREALTIME
  $1 >/dev/null 2>&1
  end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

declare -a times
for i in "${!commands[@]}"; do times[i]=""; done
for round in $(seq "$rounds"); do
  for i in "${!commands[@]}"; do times[i]+="$(run_once "${commands[i]//ROUND/$round}") "; done
done

# The median over the rounds of command i's time over command j's in the same round.
paired() {
  local -a a=(${times[$1]}) b=(${times[$2]})
  for r in "${!a[@]}"; do awk -v x="${a[r]}" -v y="${b[r]}" 'BEGIN { printf "%.4f\n", x / y }'; done | median
}

printf '%-40s %10s %14s %16s\n' "command (48 x 35 icon, $rounds rounds)" "ms" "/ --version" "/ gdk-pixbuf"
for i in "${!commands[@]}"; do
  ms=$(printf '%s\n' ${times[i]} | median | awk '{ printf "%.2f", $1 * 1000 }')
  printf '%-40s %10s %14s %16s\n' "${names[i]}" "$ms" "$(paired "$i" 0)x" "$(paired "$i" 3)x"
done
if [ -n "$baseline" ]; then
  printf '%-40s %10s\n' "thumbnail / baseline's" "$(paired 1 5)x"
  printf '%-40s %10s\n' "PXG to PNG / baseline's" "$(paired 2 6)x"
  printf '%-40s %10s\n' "dithered BMP to PXG / baseline's" "$(paired 4 7)x"
fi
