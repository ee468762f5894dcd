#!/usr/bin/env bash
# The whole suite, twice: a normal build (with the interoperability tests
# against real FTN programs) and an AddressSanitizer + UndefinedBehavior-
# Sanitizer build (unit and end-to-end tests; installing and packaging are
# tested once, in the normal build); then a short run of every
# fuzz target (scripts/fuzz.sh, a clang build of its own). Each of the three
# builds fails on a compiler warning (VELKOR_WERROR). The normal
# build also compiles each header of src alone and refuses includes that
# climb out of their library (cmake/VelkorLibrary.cmake).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)

echo "## normal build" >&2
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKOR_WERROR=ON >/dev/null
ninja -C build
(cd build && ctest --output-on-failure -j "$jobs" --timeout 600)

echo "## sanitizer build" >&2
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELKOR_SANITIZE=ON \
  -DVELKOR_CHECK_HEADERS=OFF -DVELKOR_INTEROP_TESTS=OFF -DVELKOR_WERROR=ON >/dev/null
ninja -C build-asan
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j "$jobs" --timeout 600 -LE "interop|install")

echo "## fuzz smoke runs" >&2
scripts/fuzz.sh 5

echo "## all tests passed" >&2
