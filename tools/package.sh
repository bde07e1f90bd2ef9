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
# The package's files as installed: the software centres' description
# finds the desktop entry it launches, and the entry its icon, by the one
# name they share.
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$package" "$tree"
appstreamcli validate-tree --no-net "$tree"
for entry in "$tree"/usr/share/applications/*.desktop; do
  icon=$(sed -n 's/^Icon=//p' "$entry")
  if ! ls "$tree"/usr/share/icons/hicolor/*/apps/"$icon".png >/dev/null 2>&1; then
    echo "$(basename "$entry"): no icon named $icon in the package" >&2
    exit 1
  fi
done
echo "$package"
