#!/usr/bin/env bash
# Builds the web page (web/) into build-web/site/ with Debian 12's emscripten: the codec
# and pxgconv's commands compiled to WebAssembly, with zlib and libspng built for it from
# Debian's own source packages, fetched into build-web/deps (never into the repository).
# Installs what is missing (apt). Serve the folder to try it:
#   bash tools/build-web.sh && python3 -m http.server -d build-web/site -b 127.0.0.1 8000
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-dependencies.sh emscripten dpkg-dev cmake make
# emscripten 3.1.6 runs its JavaScript tools on Debian's node modules (acorn).
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

zlib=$(bash tools/fetch-debian-source.sh zlib build-web/deps)
spng=$(bash tools/fetch-debian-source.sh libspng build-web/deps)

emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release -DTAVREL_WERROR=ON \
  -DTAVREL_GUI=OFF -DTAVREL_TESTS=OFF -DTAVREL_BENCHMARKS=OFF -DTAVREL_GDK_PIXBUF=OFF -DTAVREL_GIMP=OFF \
  -DTAVREL_STATIC_CXX_RUNTIME=OFF "-DTAVREL_SPNG_SOURCE_DIR=$spng" "-DTAVREL_ZLIB_SOURCE_DIR=$zlib" \
  "-DCMAKE_CXX_FLAGS=-fwasm-exceptions -msimd128" "-DCMAKE_EXE_LINKER_FLAGS=-fwasm-exceptions" >/dev/null
cmake --build build-web --parallel "$(nproc)"
echo "built build-web/site/ (index.html and what it loads)"
