#!/usr/bin/env bash
# Builds the web page (tools/build-web.sh) and tests it in a real browser: Debian's
# Chromium, headless, installed when missing, driven by tests/web/web_page_test.py against
# the main build's pxgconv (built first when missing).
#   bash tools/test-web.sh [SCREENSHOT.png]
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build-web.sh
bash tools/install-dependencies.sh chromium python3
[ -x build/cli/pxgconv ] || bash tools/build.sh
python3 tests/web/web_page_test.py build-web/site build/cli/pxgconv "$@"
