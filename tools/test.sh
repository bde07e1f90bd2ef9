#!/bin/sh
# Builds and runs every test headless: in a plain build first, whose Debian
# package lintian checks; then the tests that drive threads under
# ThreadSanitizer, while the build under AddressSanitizer (with
# LeakSanitizer) and UndefinedBehaviorSanitizer compiles, whose tests end
# the run. Warnings are errors in every build.
set -e
cd "$(dirname "$0")/.."
tools=$(pwd)/tools
export QT_QPA_PLATFORM=offscreen
# Read by the sanitizers' runtimes alone. Allocations are unwound by frame
# pointers: our code keeps them, and a full unwind of every allocation made
# inside Qt would double the address run.
export ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=1
export LSAN_OPTIONS=suppressions=$tools/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$tools/tsan.supp
jobs=$(nproc)
# Many window tests mostly wait (on a slide show's interval, a transition's
# ticks, a worker), so twice as many run at once as there are processors,
# and a build's tests run while the next build compiles.
tests=$((jobs * 2))

configure() {
  dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "$@"
}

# Starts a build's tests in the background, so many at once, with ctest's
# further arguments; `finish` waits for them, shows what they printed and
# stops here if one failed.
start() {
  dir=$1; at_once=$2; shift 2
  (if ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$at_once" "$@" >"$dir/ctest.log" 2>&1; then
     echo passed >"$dir/ctest.status"
   else
     echo failed >"$dir/ctest.status"
   fi) &
}
finish() {
  wait
  cat "$1/ctest.log"
  [ "$(cat "$1/ctest.status")" = passed ]
}

# No debug information where nobody reads it: it costs a third of the
# compile time. The sanitizer builds keep line tables for their reports.
# The plain build compiles everything that ships, benchmarks and tools too.
# Each build compiles a library's sources, and a test folder's, together
# (unity): half the work. Developers' builds compile them one by one, where a
# source that leans on another's includes fails. Compiled together, the
# tests gain nothing from precompiled headers.
together="-DFOTAVO_UNITY_BUILD=ON -DFOTAVO_TEST_PCH=OFF"
configure build/test -DFOTAVO_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" $together
cmake --build build/test -j "$jobs"
start build/test "$tests"
# The Debian package of this Release build, held to lintian, while its
# tests run; a failure waits for them before it ends the run.
if ! tools/package.sh build/test; then
  wait
  exit 1
fi

# The thread checker's tests are busy, not waiting: one more than the
# processors, so that the slowest keep their pace. They run while the
# address build compiles, whose tests, more of them and quicker, end the run.
lines="-DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1"
# The thread checker's tests draw and decode pictures: unoptimised, every
# pixel's access is checked on its own, and they would take the processors
# from the address build that runs beside them.
configure build/tsan -DFOTAVO_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g1 -O1" \
  "-DCMAKE_C_FLAGS_DEBUG=-g1 -O1" -DFOTAVO_SANITIZE=thread $together
cmake --build build/tsan -j "$jobs" --target thread_tests
finish build/test
start build/tsan $((jobs + 1)) -L threads

configure build/asan -DFOTAVO_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug $lines -DFOTAVO_SANITIZE=address,undefined $together
cmake --build build/asan -j "$jobs"
finish build/tsan
ctest --test-dir build/asan --output-on-failure --no-tests=error -j "$tests"
