#!/usr/bin/env bash
# Times whole conversions of a 4096 x 4096 picture as a person runs them, with peak memory,
# against ImageMagick doing the same reduction and against cp of the same number of bytes.
# Prints a table of medians and ratios measured in this one run.
#   bash bench/whole_conversions.sh [RUNS]     (after bash tools/build.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
missing=()
command -v convert >/dev/null || missing+=(imagemagick)
[ -x /usr/bin/time ] || missing+=(time)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi
pxgconv=$PWD/build/cli/pxgconv
make=$PWD/build/bench/make_bench_picture
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# median of the elapsed seconds and the largest peak memory (MB) of RUNS runs of a command;
# the time is taken around the command with microseconds, /usr/bin/time gives the memory
measure() {
  local times=() peak=0 start end kb
  for _ in $(seq "$runs"); do
    rm -f out.* copy.*
    sync
    start=$EPOCHREALTIME
    /usr/bin/time -f "%M" -o t.txt "$@" >/dev/null 2>&1
    end=$EPOCHREALTIME
    kb=$(tail -n 1 t.txt)
    times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')")
    [ "$kb" -gt "$peak" ] && peak=$kb
  done
  local median
  median=$(printf '%s\n' "${times[@]}" | sort -g | sed -n "$(( (runs + 1) / 2 ))p")
  echo "$median $(( peak / 1024 ))"
}

$make palette 16 1 palette.bmp
printf '%-44s %10s %9s %12s\n' "command (4096 x 4096)" "seconds" "peak MB" "ratio"
for kind in photo random; do
  $make "$kind" 4096 4096 in.bmp
  $pxgconv -f in.bmp in.pxg
  read -r tool_bmp_pxg mem_bmp_pxg < <(measure "$pxgconv" in.bmp out.pxg)
  read -r tool_pxg_bmp mem_pxg_bmp < <(measure "$pxgconv" in.pxg out.bmp)
  read -r cp_in _ < <(measure cp in.bmp copy.bmp)
  read -r cp_pxg _ < <(measure cp in.pxg copy.pxg)
  read -r magick mem_magick < <(runs=1 measure convert in.bmp -dither None -remap palette.bmp out.bmp)
  ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.1f", a / b; else print "-" }'; }
  printf '%-44s %10s %9s %12s\n' "pxgconv BMP to PXG, $kind" "$tool_bmp_pxg" "$mem_bmp_pxg" "1"
  printf '%-44s %10s %9s %12s\n' "  ImageMagick -remap, $kind" "$magick" "$mem_magick" "$(ratio "$magick" "$tool_bmp_pxg")x slower"
  printf '%-44s %10s %9s %12s\n' "  cp of the PXG's bytes (8 MB)" "$cp_pxg" "-" "$(ratio "$tool_bmp_pxg" "$cp_pxg")x of cp"
  printf '%-44s %10s %9s %12s\n' "  cp of the BMP's bytes (48 MB)" "$cp_in" "-" "$(ratio "$tool_bmp_pxg" "$cp_in")x of cp"
  printf '%-44s %10s %9s %12s\n' "pxgconv PXG to BMP, $kind" "$tool_pxg_bmp" "$mem_pxg_bmp" "1"
  printf '%-44s %10s %9s %12s\n' "  cp of the BMP's bytes (48 MB)" "$cp_in" "-" "$(ratio "$tool_pxg_bmp" "$cp_in")x of cp"
done
