#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (GUI tests on the offscreen
# platform); the summary ends with each skipped test and the reason it gave.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh
cd build
status=0
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" --timeout 600 \
  --output-junit Testing/results.xml || status=$?
[ -f Testing/results.xml ] && python3 ../tools/skipped-tests.py Testing/results.xml
exit "$status"
