#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) in build-fuzz/ with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, installing what is missing. libspng and zlib are compiled
# here from Debian's source packages (fetched into build-fuzz/deps, never into the
# repository) with the same instrumentation, so that the PNG and detection targets see
# the decoder's own branches instead of an uninstrumented system library. Only the fuzz
# targets are built: nothing else needs these flags.
#   bash tools/build-fuzz.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-dependencies.sh clang libclang-rt-14-dev dpkg-dev cmake make
spng=$(bash tools/fetch-debian-source.sh libspng build-fuzz/deps)
zlib=$(bash tools/fetch-debian-source.sh zlib build-fuzz/deps)
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVREL_FUZZ=ON \
  -DTAVREL_GUI=OFF -DTAVREL_TESTS=OFF -DTAVREL_BENCHMARKS=OFF -DTAVREL_GDK_PIXBUF=OFF -DTAVREL_GIMP=OFF \
  -DTAVREL_STATIC_CXX_RUNTIME=OFF "-DTAVREL_SPNG_SOURCE_DIR=$spng" "-DTAVREL_ZLIB_SOURCE_DIR=$zlib" \
  "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" >/dev/null
cmake --build build-fuzz --parallel "$(nproc)" --target fuzz_pxg fuzz_bmp fuzz_png fuzz_detect fuzz_bank
echo "built build-fuzz/fuzz/fuzz_pxg, fuzz_bmp, fuzz_png, fuzz_detect and fuzz_bank"
