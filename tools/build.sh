#!/usr/bin/env bash
# Configures and builds Tavrel in build/ (warnings are errors: the code builds clean).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVREL_WERROR=ON >/dev/null
cmake --build build --parallel "$(nproc)"
