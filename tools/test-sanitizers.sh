#!/usr/bin/env bash
# Builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer (leak checks on)
# in build-sanitize/ and runs them, then the codec and pxgconv tests with ThreadSanitizer
# in build-tsan/; any sanitizer report fails the run. Warnings are not errors here (GCC
# warns falsely about instrumented code); the main build checks them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-dependencies.sh
flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVREL_WERROR=OFF -DTAVREL_BENCHMARKS=OFF \
  -DTAVREL_STATIC_CXX_RUNTIME=OFF \
  "-DCMAKE_CXX_FLAGS=$flags" "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" \
  "-DCMAKE_MODULE_LINKER_FLAGS=-fsanitize=address,undefined" >/dev/null
cmake --build build-sanitize --parallel "$(nproc)"
cd build-sanitize
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/../tools/lsan-suppressions.txt:print_suppressions=0
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" --timeout 900

# The codec and pxgconv again under ThreadSanitizer, for the conversions that run on
# several threads (the window's tests are left out: Qt itself is not built for it; so are
# the gdk-pixbuf loader, one thread's code, which a program without the runtime loads, and
# GIMP's plug-in, whose GTK and GEGL are not built for it either).
cd ..
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVREL_WERROR=OFF -DTAVREL_BENCHMARKS=OFF \
  -DTAVREL_GUI=OFF -DTAVREL_GDK_PIXBUF=OFF -DTAVREL_GIMP=OFF -DTAVREL_STATIC_CXX_RUNTIME=OFF "-DCMAKE_CXX_FLAGS=-fsanitize=thread -fno-omit-frame-pointer" \
  "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread" "-DCMAKE_MODULE_LINKER_FLAGS=-fsanitize=thread" >/dev/null
cmake --build build-tsan --parallel "$(nproc)"
cd build-tsan
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
ctest --output-on-failure --parallel "$(nproc)" --timeout 900
