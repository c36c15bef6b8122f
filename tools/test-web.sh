#!/usr/bin/env bash
# Builds the web page (tools/build-web.sh), checks its encoder's WebAssembly vectors
# against the literal nearest-colour rule on every colour (under Node.js; its experimental
# fetch, on in some Node.js versions, is turned off: emscripten 3.1.6's loader would use it
# for a file), and tests the page in real browsers: Debian's Chromium and Firefox ESR,
# headless, installed when missing, driven by tests/web/web_page_test.py against the main
# build's pxgconv (built first when missing).
#   bash tools/test-web.sh [SCREENSHOT.png]
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build-web.sh
node --no-experimental-fetch build-web/node/nearest-check.js
bash tools/install-dependencies.sh chromium firefox-esr python3
[ -x build/cli/pxgconv ] || bash tools/build.sh
python3 tests/web/web_page_test.py build-web/site build/cli/pxgconv "$@"
