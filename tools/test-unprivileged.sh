#!/usr/bin/env bash
# Runs the codec and pxgconv tests once more as an unprivileged user (nobody), so that
# they keep passing, or skipping with their reason, for a person who builds Tavrel
# without root. Needs root to change user; run as anyone else, the README's test command
# already is such a run. Uses the tests built in build/ by tools/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then
  echo "test-unprivileged: not root, so the normal test run was already unprivileged"
  exit 0
fi
user=nobody
# The build folder may lie where that user cannot reach: run copies from a folder it can.
place=$(mktemp -d /tmp/tavrel-unprivileged-XXXXXX)
trap 'rm -rf "$place"' EXIT
cp build/tests/codec_tests build/tests/pxgconv_tests build/tests/hold_file build/cli/pxgconv "$place/"
chmod 755 "$place"
for program in codec_tests pxgconv_tests; do
  echo "test-unprivileged: $program as $user"
  runuser -u "$user" -- env TMPDIR=/tmp TAVREL_PXGCONV="$place/pxgconv" TAVREL_HOLD_FILE="$place/hold_file" \
    "$place/$program" --gtest_brief=1
done
