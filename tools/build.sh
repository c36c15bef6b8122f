#!/usr/bin/env bash
# Installs what is missing (apt), then configures and builds Tavrel in build/ (warnings
# are errors: the code builds clean).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-dependencies.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVREL_WERROR=ON >/dev/null
cmake --build build --parallel "$(nproc)"
