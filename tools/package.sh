#!/bin/sh
# Makes the Debian package of a build folder configured for Release
# (default build/test, the test script's plain build) and holds it to
# lintian: any error or warning fails. The package installs under /usr
# whatever prefix the build was configured with, its program stripped.
set -e
cd "$(dirname "$0")/.."
build=${1:-build/test}
if ! grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$build/CMakeCache.txt"; then
  echo "$build is not a Release build: a package is made of one" >&2
  exit 1
fi
rm -f "$build"/fotavo_*.deb
(cd "$build" && cpack -G DEB)
package=$(ls "$build"/fotavo_*.deb)
lintian --fail-on error,warning --display-info "$package"
echo "$package"
