#!/bin/sh
# Builds and runs every test headless: once in a plain build, once under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -e
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

run() {
  dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DFOTAVO_BUILD_BENCH=OFF "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs"
}

run build/test
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  run build/asan -DCMAKE_BUILD_TYPE=Debug -DFOTAVO_SANITIZE=address,undefined
