#!/usr/bin/env bash
# Cross-builds the Windows edition (pxgconv.exe, with the codec, and the codec's tests) in
# build-windows/ with
# mingw-w64, installing what is missing. libspng, which no Debian package offers for
# mingw, is built from Debian's own source package, fetched into build-windows/deps (never
# into the repository).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-dependencies.sh g++-mingw-w64-x86-64-posix libz-mingw-w64-dev binutils-mingw-w64-x86-64 dpkg-dev cmake make

deps=$PWD/build-windows/deps
spng=$(ls -d "$deps"/src/libspng-*/ 2>/dev/null | head -1 || true)
if [ -z "$spng" ]; then
  # A private apt folder with the source entry of the archive this machine uses.
  mkdir -p "$deps/lists/partial" "$deps/cache/archives/partial" "$deps/src"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" \
    >"$deps/sources.list"
  apt=(-o "Dir::Etc::sourcelist=$deps/sources.list" -o "Dir::Etc::sourceparts=-" -o "Dir::State::Lists=$deps/lists"
    -o "Dir::Cache=$deps/cache" -o "APT::Sandbox::User=$(id -un)")
  apt-get "${apt[@]}" update -qq
  (cd "$deps/src" && apt-get "${apt[@]}" source -qq libspng >/dev/null)
  spng=$(ls -d "$deps"/src/libspng-*/ | head -1)
fi

cmake -S . -B build-windows "-DCMAKE_TOOLCHAIN_FILE=$PWD/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVREL_GUI=ON -DTAVREL_TESTS=ON -DTAVREL_BENCHMARKS=OFF -DTAVREL_WERROR=ON \
  "-DTAVREL_SPNG_SOURCE_DIR=${spng%/}" >/dev/null
cmake --build build-windows --parallel "$(nproc)"
echo "built build-windows/cli/pxgconv.exe and build-windows/tests/codec_tests.exe"
