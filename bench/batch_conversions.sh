#!/usr/bin/env bash
# Times batches of small files as people convert them: a folder of generated 16-colour
# icons (bench/icon_folder.py: 300 pictures, 9 to 640 pixels wide), converted by pxgconv
# -t png against ImageMagick's mogrify on the same pictures, and by pxgconv -t bmp against
# cp of the input files into a new folder; the PNG files' total size beside ImageMagick's.
# The commands take turns, run after run, so that all meet the same load; medians and
# ratios from this one run. Given another pxgconv (an earlier version's build), it takes
# its turns at the same batches, and the ratios to it are printed.
#   bash bench/batch_conversions.sh [RUNS] [COUNT] [BASELINE_PXGCONV]     (after bash tools/build.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
count=${2:-300}
baseline=${3:-}
[ -z "$baseline" ] || baseline=$(realpath "$baseline")
bash tools/install-dependencies.sh imagemagick
pxgconv=$PWD/build/cli/pxgconv
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 bench/icon_folder.py "$work/pxg" "$count"
mkdir -p "$work/bmp"
"$pxgconv" -q -t bmp -d "$work/bmp" "$work"/pxg/*.pxg
cd "$work"

# One timed run: a fresh output folder, then the command; prints seconds.
timed() {
  rm -rf out && mkdir out
  sync
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo "scale=4; ($end - $start) / 1000000000" | bc
}
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

declare -A times
names=(png_from_pxg png_from_bmp mogrify bmp_from_pxg cp)
[ -z "$baseline" ] || names+=(base_png_from_pxg base_png_from_bmp base_bmp_from_pxg)
for _ in $(seq "$runs"); do
  times[png_from_pxg]+="$(timed "$pxgconv" -q -t png -d out pxg/*.pxg) "
  times[png_from_bmp]+="$(timed "$pxgconv" -q -t png -d out bmp/*.bmp) "
  times[mogrify]+="$(timed mogrify -path out -format png bmp/*.bmp) "
  times[bmp_from_pxg]+="$(timed "$pxgconv" -q -t bmp -d out pxg/*.pxg) "
  times[cp]+="$(timed cp pxg/*.pxg out/) "
  if [ -n "$baseline" ]; then
    times[base_png_from_pxg]+="$(timed "$baseline" -q -t png -d out pxg/*.pxg) "
    times[base_png_from_bmp]+="$(timed "$baseline" -q -t png -d out bmp/*.bmp) "
    times[base_bmp_from_pxg]+="$(timed "$baseline" -q -t bmp -d out pxg/*.pxg) "
  fi
done
declare -A med
for name in "${names[@]}"; do med[$name]=$(tr ' ' '\n' <<<"${times[$name]}" | grep . | median); done

rm -rf ours theirs && mkdir ours theirs
"$pxgconv" -q -t png -d ours pxg/*.pxg
mogrify -path theirs -format png bmp/*.bmp
ours=$(cat ours/*.png | wc -c)
theirs=$(cat theirs/*.png | wc -c)

ratio() { echo "scale=2; $1 / $2" | bc; }
echo "batch of $count icons ($(cat pxg/*.pxg | wc -c) bytes of PXG), medians of $runs runs on $(nproc) cores"
printf '%-34s %8s s\n' "pxgconv -t png (PXG inputs)" "${med[png_from_pxg]}"
printf '%-34s %8s s\n' "pxgconv -t png (BMP inputs)" "${med[png_from_bmp]}"
printf '%-34s %8s s\n' "mogrify -format png (BMP inputs)" "${med[mogrify]}"
printf '%-34s %8s s\n' "pxgconv -t bmp (PXG inputs)" "${med[bmp_from_pxg]}"
printf '%-34s %8s s\n' "cp of the PXG files" "${med[cp]}"
echo "mogrify / pxgconv -t png: $(ratio "${med[mogrify]}" "${med[png_from_bmp]}")x (BMP inputs), $(ratio "${med[mogrify]}" "${med[png_from_pxg]}")x (PXG inputs)"
echo "pxgconv -t bmp / cp: $(ratio "${med[bmp_from_pxg]}" "${med[cp]}")x"
echo "PNG bytes: pxgconv $ours, ImageMagick $theirs ($(ratio "$ours" "$theirs")x)"
if [ -n "$baseline" ]; then
  for name in png_from_pxg png_from_bmp bmp_from_pxg; do
    echo "$name: ${med[$name]} s, baseline ${med[base_$name]} s: $(ratio "${med[$name]}" "${med[base_$name]}")x of it"
  done
fi
