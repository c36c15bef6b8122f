#!/usr/bin/env bash
# Cross-builds the Windows edition (pxgconv.exe, with the codec, and the codec's tests) in
# build-windows/ with
# mingw-w64, installing what is missing. libspng, which no Debian package offers for
# mingw, is built from Debian's own source package, fetched into build-windows/deps (never
# into the repository).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-dependencies.sh g++-mingw-w64-x86-64-posix libz-mingw-w64-dev binutils-mingw-w64-x86-64 dpkg-dev cmake make

spng=$(bash tools/fetch-debian-source.sh libspng build-windows/deps)

cmake -S . -B build-windows "-DCMAKE_TOOLCHAIN_FILE=$PWD/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVREL_GUI=ON -DTAVREL_TESTS=ON -DTAVREL_BENCHMARKS=OFF -DTAVREL_WERROR=ON \
  "-DTAVREL_SPNG_SOURCE_DIR=$spng" >/dev/null
cmake --build build-windows --parallel "$(nproc)"
echo "built build-windows/cli/pxgconv.exe and build-windows/tests/codec_tests.exe"
