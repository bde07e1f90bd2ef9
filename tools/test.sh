#!/bin/sh
# Builds and runs every test headless: once in a plain build, once under
# AddressSanitizer (with LeakSanitizer) and UndefinedBehaviorSanitizer, and
# the tests that drive threads once more under ThreadSanitizer. Warnings are
# errors in every build.
set -e
cd "$(dirname "$0")/.."
tools=$(pwd)/tools
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

configure() {
  dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "$@"
}

# No debug information where nobody reads it: it costs a third of the
# compile time. The sanitizer builds keep line tables for their reports.
# The plain build compiles everything that ships, benchmarks and tools too.
configure build/test -DFOTAVO_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG"
cmake --build build/test -j "$jobs"
ctest --test-dir build/test --output-on-failure --no-tests=error -j "$jobs"

lines="-DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1"
configure build/asan -DFOTAVO_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug $lines -DFOTAVO_SANITIZE=address,undefined
cmake --build build/asan -j "$jobs"
# Full stacks for every allocation, so that the suppressions can name the
# Qt frames that own a leak.
ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0 LSAN_OPTIONS=suppressions=$tools/lsan.supp:print_suppressions=0 \
UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure --no-tests=error -j "$jobs"

configure build/tsan -DFOTAVO_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug $lines -DFOTAVO_SANITIZE=thread
cmake --build build/tsan -j "$jobs" --target thread_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$tools/tsan.supp \
  ctest --test-dir build/tsan --output-on-failure --no-tests=error -j "$jobs" -L threads
