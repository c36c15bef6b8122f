#!/usr/bin/env bash
# Times writing one large file as a whole process: PXG to BMP of a 4096 x 4096 photo (a
# 48 MB BMP, its rows made on every core), against cp of the same bytes for a new file
# and against a copy with fsync (dd conv=fsync) for replacing one, in a folder on the
# disk and in a tmpfs (/dev/shm); under Wine as well where the Windows edition is built,
# against a copy by Windows' own `copy`. The commands take turns, round after round;
# each ratio is the median of the rounds' own ratios (paired runs). Given other builds of
# pxgconv (Linux, Windows), they take their turns too and their ratios are printed.
#   bash bench/write_contention.sh [ROUNDS] [BASELINE_PXGCONV] [BASELINE_PXGCONV_EXE]
#   (after bash tools/build.sh; the Wine rows after bash tools/build-windows.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-11}
baseline=${2:-}
baseline_exe=${3:-}
[ -z "$baseline" ] || baseline=$(realpath "$baseline")
[ -z "$baseline_exe" ] || baseline_exe=$(realpath "$baseline_exe")
top=$PWD
pxgconv=$top/build/cli/pxgconv
exe=$top/build-windows/cli/pxgconv.exe
make=$top/build/bench/make_bench_picture
disk=$(mktemp -d "$top/build/contention.XXXXXX")
shm=""
if [ "$(stat -f -c %T /dev/shm 2>/dev/null || true)" = tmpfs ]; then shm=$(mktemp -d /dev/shm/tavrel-contention.XXXXXX); fi
trap 'rm -rf "$disk" ${shm:+"$shm"}' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# One run's wall seconds, after PREPARE (not timed) and a sync, so that no earlier run's
# writing back falls into it.
run_once() {
  local prepare=$1 command=$2 start end
  eval "$prepare"
  sync
  start=$EPOCHREALTIME
  eval "$command" >/dev/null 2>&1
  end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }'
}

# Runs NAMES/PREPARES/COMMANDS in turns for $rounds rounds and prints each command's
# median and its ratio to the command numbered $1, paired by rounds.
measure() {
  local against=$1 round i r
  local -a times
  for i in "${!COMMANDS[@]}"; do times[i]=""; done
  for round in $(seq "$rounds"); do
    for i in "${!COMMANDS[@]}"; do times[i]+="$(run_once "${PREPARES[i]}" "${COMMANDS[i]}") "; done
  done
  for i in "${!COMMANDS[@]}"; do
    local -a a=(${times[i]}) b=(${times[against]})
    local ms ratio
    ms=$(printf '%s\n' ${times[i]} | median | awk '{ printf "%.1f", $1 * 1000 }')
    ratio=$(for r in "${!a[@]}"; do awk -v x="${a[r]}" -v y="${b[r]}" 'BEGIN { printf "%.4f\n", x / y }'; done | median)
    printf '%-58s %9s %10sx\n' "${NAMES[i]}" "$ms" "$ratio"
  done
}

# Sets NAMES/PREPARES/COMMANDS for a case: the reference (its name, preparation and
# command), then pxgconv with ARGUMENTS after PREPARE, and the baseline likewise if given.
set_case() {
  local arguments=$4 prepare=$5
  NAMES=("$1" "pxgconv $arguments")
  PREPARES=("$2" "$prepare")
  COMMANDS=("$3" "$q $arguments")
  if [ -n "$baseline" ]; then
    NAMES+=("baseline pxgconv $arguments")
    PREPARES+=("$prepare")
    COMMANDS+=("$(printf %q "$baseline") $arguments")
  fi
}

cd "$disk"
$make photo 4096 4096 in.bmp
$pxgconv -q in.bmp in.pxg
q=$(printf %q "$pxgconv")
printf '%s cores; %s rounds\n' "$(nproc)" "$rounds"
printf '%-58s %9s %11s\n' "command (4096 x 4096, a 48 MB BMP)" "ms" "ratio"

for folder in "$disk" ${shm:+"$shm"}; do
  [ "$folder" = "$disk" ] || cp in.bmp in.pxg "$folder"/
  cd "$folder"
  kind=$(findmnt -n -o FSTYPE -T . | head -n 1)
  echo "-- a new file, in a folder on $kind"
  set_case "cp in.bmp (the same bytes)" "rm -f copy.bmp" "cp in.bmp copy.bmp" \
    "in.pxg out.bmp" "rm -f out.bmp"
  measure 0
  echo "-- replacing a file, in a folder on $kind"
  set_case "dd conv=fsync of in.bmp over a copy" "cp in.bmp copy.bmp" \
    "dd if=in.bmp of=copy.bmp bs=4M conv=fsync status=none" "-f in.pxg out.bmp" "cp in.bmp out.bmp"
  measure 0
  rm -f copy.bmp out.bmp
  cd "$disk"
done

if [ -f "$exe" ] && command -v wine >/dev/null; then
  source "$top/bench/wine_prefix.sh"
  echo "-- under Wine, a new file, in a folder on $(findmnt -n -o FSTYPE -T . | head -n 1)"
  NAMES=("wine cmd /c copy in.bmp (the same bytes)" "wine pxgconv.exe in.pxg out.bmp")
  PREPARES=("rm -f copy.bmp" "rm -f out.bmp")
  COMMANDS=("wine cmd /c copy /b in.bmp copy.bmp" "wine $(printf %q "$exe") in.pxg out.bmp")
  if [ -n "$baseline_exe" ]; then
    NAMES+=("wine baseline pxgconv.exe in.pxg out.bmp")
    PREPARES+=("rm -f out.bmp")
    COMMANDS+=("wine $(printf %q "$baseline_exe") in.pxg out.bmp")
  fi
  measure 0
  wineserver -k || true
fi
