#!/bin/sh
# Renders the screenshots of resources/screenshots/ again (the main window
# with an album, a picture in the viewer), through the window tests, in the
# build folder given (default build/test).
set -e
cd "$(dirname "$0")/.."
build=${1:-build/test}
cmake --build "$build" --target shell_thread_tests
QT_QPA_PLATFORM=offscreen FOTAVO_SCREENSHOT_DIR=$(pwd)/resources/screenshots \
  "$build/tests/shell_thread_tests" --gtest_filter="ScreenshotsTest.*"
