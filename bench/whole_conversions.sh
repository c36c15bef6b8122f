#!/usr/bin/env bash
# Times whole conversions of a 4096 x 4096 picture as a person runs them, with peak memory,
# against ImageMagick doing the same reduction and against cp of the same number of bytes.
# Prints a table of medians and ratios measured in this one run; pxgconv and cp take turns,
# run after run, so that both meet the same load. Where the Windows edition is built, it
# is timed under Wine beside the Linux program as well. Given another pxgconv (a build of an
# earlier version, say), it takes its turns too, and the ratios to it are printed: a
# change's figures before and after, in one run.
#   bash bench/whole_conversions.sh [RUNS] [BASELINE_PXGCONV]     (after bash tools/build.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
baseline=${2:-}
[ -z "$baseline" ] || baseline=$(realpath "$baseline")
bash tools/install-dependencies.sh imagemagick time
top=$PWD
pxgconv=$PWD/build/cli/pxgconv
make=$PWD/build/bench/make_bench_picture
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# One timed run of a command: prints its elapsed seconds (taken around it with
# microseconds) and its peak memory in kB (from /usr/bin/time).
run_once() {
  local start end
  rm -f out.* copy.*
  sync
  start=$EPOCHREALTIME
  /usr/bin/time -f "%M" -o t.txt "$@" >/dev/null 2>&1
  end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" -v kb="$(tail -n 1 t.txt)" 'BEGIN { printf "%.4f %d\n", b - a, kb }'
}

# Runs the commands named in COMMANDS (an array of strings) in turn, RUNS rounds, so that
# the machine's changing load falls on all of them alike; sets MEDIAN[i] (seconds) and
# PEAK[i] (the largest peak memory, MB) for each.
declare -a MEDIAN PEAK
measure_together() {
  local -a times peaks
  local i round seconds kb
  for i in "${!COMMANDS[@]}"; do times[i]=""; peaks[i]=0; done
  for round in $(seq "$runs"); do
    for i in "${!COMMANDS[@]}"; do
      read -r seconds kb < <(eval "run_once ${COMMANDS[i]}")
      times[i]+="$seconds "
      [ "$kb" -gt "${peaks[i]}" ] && peaks[i]=$kb
    done
  done
  for i in "${!COMMANDS[@]}"; do
    MEDIAN[i]=$(printf '%s\n' ${times[i]} | sort -g | sed -n "$(( (runs + 1) / 2 ))p")
    PEAK[i]=$(( peaks[i] / 1024 ))
  done
}

$make palette 16 1 palette.bmp
printf '%-44s %10s %9s %12s\n' "command (4096 x 4096)" "seconds" "peak MB" "ratio"
for kind in photo random; do
  $make "$kind" 4096 4096 in.bmp
  $pxgconv -q -f in.bmp in.pxg
  quoted=$(printf %q "$pxgconv")
  COMMANDS=("$quoted in.bmp out.pxg" "$quoted in.pxg out.bmp" "cp in.bmp copy.bmp" "cp in.pxg copy.pxg")
  if [ -n "$baseline" ]; then
    based=$(printf %q "$baseline")
    COMMANDS+=("$based in.bmp out.pxg" "$based in.pxg out.bmp")
  fi
  measure_together
  tool_bmp_pxg=${MEDIAN[0]} mem_bmp_pxg=${PEAK[0]}
  tool_pxg_bmp=${MEDIAN[1]} mem_pxg_bmp=${PEAK[1]}
  cp_in=${MEDIAN[2]} cp_pxg=${MEDIAN[3]}
  read -r magick magick_kb < <(run_once convert in.bmp -dither None -remap palette.bmp out.bmp)
  mem_magick=$(( magick_kb / 1024 ))
  ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.1f", a / b; else print "-" }'; }
  ratio2() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3f", a / b; else print "-" }'; }
  printf '%-44s %10s %9s %12s\n' "pxgconv BMP to PXG, $kind" "$tool_bmp_pxg" "$mem_bmp_pxg" "1"
  printf '%-44s %10s %9s %12s\n' "  ImageMagick -remap, $kind" "$magick" "$mem_magick" "$(ratio "$magick" "$tool_bmp_pxg")x slower"
  printf '%-44s %10s %9s %12s\n' "  cp of the PXG's bytes (8 MB)" "$cp_pxg" "-" "$(ratio "$tool_bmp_pxg" "$cp_pxg")x of cp"
  printf '%-44s %10s %9s %12s\n' "  cp of the BMP's bytes (48 MB)" "$cp_in" "-" "$(ratio "$tool_bmp_pxg" "$cp_in")x of cp"
  if [ -n "$baseline" ]; then
    printf '%-44s %10s %9s %12s\n' "  baseline pxgconv" "${MEDIAN[4]}" "${PEAK[4]}" "$(ratio2 "$tool_bmp_pxg" "${MEDIAN[4]}")x of it"
  fi
  printf '%-44s %10s %9s %12s\n' "pxgconv PXG to BMP, $kind" "$tool_pxg_bmp" "$mem_pxg_bmp" "1"
  printf '%-44s %10s %9s %12s\n' "  cp of the BMP's bytes (48 MB)" "$cp_in" "-" "$(ratio "$tool_pxg_bmp" "$cp_in")x of cp"
  if [ -n "$baseline" ]; then
    printf '%-44s %10s %9s %12s\n' "  baseline pxgconv" "${MEDIAN[5]}" "${PEAK[5]}" "$(ratio2 "$tool_pxg_bmp" "${MEDIAN[5]}")x of it"
  fi
done

# A picture too large to hold comfortably, 16384 x 16384 (768 MiB at 24 bits): PXG to BMP
# and its thumbnail, which stream, with their peak memory.
head -c $((8192 * 16384)) /dev/urandom >rows.bin
printf '\xff\x3f\xff\x3f' | cat - rows.bin <(printf '\0\0') >large.pxg
rm -f rows.bin
COMMANDS=("$quoted large.pxg out.bmp" "$quoted --thumbnail 128 large.pxg out.png")
[ -z "$baseline" ] || COMMANDS+=("$based large.pxg out.bmp" "$based --thumbnail 128 large.pxg out.png")
runs_before=$runs
runs=$(( runs < 3 ? runs : 3 ))
measure_together
runs=$runs_before
printf '%-44s %10s %9s %12s\n' "pxgconv PXG to BMP, 16384 x 16384" "${MEDIAN[0]}" "${PEAK[0]}" "-"
[ -z "$baseline" ] || printf '%-44s %10s %9s %12s\n' "  baseline pxgconv" "${MEDIAN[2]}" "${PEAK[2]}" "$(ratio2 "${MEDIAN[0]}" "${MEDIAN[2]}")x of it"
printf '%-44s %10s %9s %12s\n' "pxgconv --thumbnail 128, 16384 x 16384 PXG" "${MEDIAN[1]}" "${PEAK[1]}" "-"
[ -z "$baseline" ] || printf '%-44s %10s %9s %12s\n' "  baseline pxgconv" "${MEDIAN[3]}" "${PEAK[3]}" "$(ratio2 "${MEDIAN[1]}" "${MEDIAN[3]}")x of it"
rm -f large.pxg

# The Windows edition under Wine, where it has been built (tools/build-windows.sh): the
# same conversions, run in turns with the Linux program, and Wine's own start-up.
exe=$top/build-windows/cli/pxgconv.exe
if [ -f "$exe" ] && command -v wine >/dev/null; then
  source "$top/bench/wine_prefix.sh"
  $make photo 4096 4096 in.bmp
  $pxgconv -q -f in.bmp in.pxg
  wine_exe="wine $(printf %q "$exe")"
  COMMANDS=("$quoted in.bmp out.pxg" "$wine_exe in.bmp out.pxg" "$quoted in.pxg out.bmp" "$wine_exe in.pxg out.bmp"
    "$wine_exe --version")
  measure_together
  wineserver -k || true
  printf '%-44s %10s %9s %12s\n' "pxgconv BMP to PXG, photo, Linux" "${MEDIAN[0]}" "-" "1"
  printf '%-44s %10s %9s %12s\n' "  pxgconv.exe under Wine" "${MEDIAN[1]}" "-" "$(ratio "${MEDIAN[1]}" "${MEDIAN[0]}")x"
  printf '%-44s %10s %9s %12s\n' "pxgconv PXG to BMP, photo, Linux" "${MEDIAN[2]}" "-" "1"
  printf '%-44s %10s %9s %12s\n' "  pxgconv.exe under Wine" "${MEDIAN[3]}" "-" "$(ratio "${MEDIAN[3]}" "${MEDIAN[2]}")x"
  printf '%-44s %10s %9s %12s\n' "  Wine starting pxgconv.exe --version" "${MEDIAN[4]}" "-" "-"
fi
