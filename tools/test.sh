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
# Many window tests mostly wait (on a slide show's interval, a transition's
# ticks, a worker), so twice as many run at once as there are processors.
tests=$((jobs * 2))

configure() {
  dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "$@"
}

# No debug information where nobody reads it: it costs a third of the
# compile time. The sanitizer builds keep line tables for their reports.
# The plain build compiles everything that ships, benchmarks and tools too.
# The plain and address builds compile each library's sources together
# (unity), half the work; the thread build compiles them one by one, so that
# a source that leans on another's includes still fails somewhere.
configure build/test -DFOTAVO_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DFOTAVO_UNITY_BUILD=ON
cmake --build build/test -j "$jobs"
ctest --test-dir build/test --output-on-failure --no-tests=error -j "$tests"

lines="-DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1"
configure build/asan -DFOTAVO_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug $lines -DFOTAVO_SANITIZE=address,undefined \
  -DFOTAVO_UNITY_BUILD=ON
cmake --build build/asan -j "$jobs"
# Allocations are unwound by frame pointers: our code keeps them, and a full
# unwind of every allocation made inside Qt would double the run.
ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=1 LSAN_OPTIONS=suppressions=$tools/lsan.supp:print_suppressions=0 \
UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure --no-tests=error -j "$tests"

configure build/tsan -DFOTAVO_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug $lines -DFOTAVO_SANITIZE=thread
cmake --build build/tsan -j "$jobs" --target thread_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$tools/tsan.supp \
  ctest --test-dir build/tsan --output-on-failure --no-tests=error -j "$tests" -L threads
