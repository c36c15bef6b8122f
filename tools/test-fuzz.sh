#!/usr/bin/env bash
# CI's fuzzing: builds every libFuzzer target (tools/build-fuzz.sh: clang, ASan and UBSan,
# libspng and zlib instrumented too), replays the committed corpus and every crash ever
# found through each, then fuzzes each briefly (TAVREL_FUZZ_SECONDS, 20 by default) from
# a copy of its corpus, so that a target that no longer builds, links or runs fails CI.
# Long campaigns are run by hand (README, Fuzzing).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build-fuzz.sh
seconds=${TAVREL_FUZZ_SECONDS:-20}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in fuzz_pxg fuzz_bmp fuzz_png fuzz_detect fuzz_bank; do
  inputs=(fuzz/corpus/$target)
  [ -d fuzz/crashes/$target ] && inputs+=(fuzz/crashes/$target)
  echo "test-fuzz: $target: replaying ${inputs[*]}"
  build-fuzz/fuzz/$target -runs=0 -artifact_prefix="$work/$target-" "${inputs[@]}" 2>"$work/$target-replay.log" ||
    { tail -40 "$work/$target-replay.log"; exit 1; }
  mkdir -p "$work/$target"
  build-fuzz/fuzz/$target -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/$target-" \
    "$work/$target" "${inputs[@]}" 2>"$work/$target.log" || { tail -40 "$work/$target.log"; exit 1; }
  echo "test-fuzz: $target: $(grep -E 'stat::number_of_executed_units' "$work/$target.log" | awk '{print $2}') runs, $(grep -E '^#[0-9]+.*DONE' "$work/$target.log" | grep -oE 'cov: [0-9]+' | tail -1)"
done
