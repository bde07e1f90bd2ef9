#!/bin/sh
# phone-formats.sh [CORPUS] [COUNT]
# Thumbnail throughput of tools/thumbs (Release build) on phone-sized photos
# (4032 x 3024, 12 megapixels) in JPEG, WebP and HEIC, the same pictures in
# each: COUNT (default 8) real photos of the benchmark corpus (default
# /tmp/corpus, made by make-corpus.sh) scaled and cropped to fill 4032 x 3024,
# saved as JPEG q90, WebP (cwebp -q 80) and HEIC (heif-enc -q 50) once
# without and once with a 320-pixel thumbnail, as phones write them. The
# photos are kept in $PHONE_PHOTOS (default /tmp/phone-photos) for the next
# run: a 12-megapixel HEIC takes a while to encode. Each set is listed four
# times so that a run lasts long enough to time; prints one summary line of
# tools/thumbs per format.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
corpus=${1:-/tmp/corpus}
count=${2:-8}
build=$root/build/bench
photos=${PHONE_PHOTOS:-/tmp/phone-photos}

need() {  # command, Debian package
  command -v "$1" >/dev/null 2>&1 && return
  echo "installing $2" >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$2" >/dev/null
}
need gm graphicsmagick
need cwebp webp
need heif-enc libheif-examples

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOTAVO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target thumbs -j "$(nproc)" >/dev/null
thumbs=$build/tools/thumbs

set -- "$corpus"/jpeg/real-*.jpg
[ -f "$1" ] || { echo "no real-*.jpg in $corpus/jpeg" >&2; exit 2; }
mkdir -p "$photos/jpeg" "$photos/webp" "$photos/heic" "$photos/heic-thumb"
made=0
for source in "$@"; do
  [ "$made" -lt "$count" ] || break
  name=$(basename "$source" .jpg)
  jpeg=$photos/jpeg/$name.jpg
  [ -f "$jpeg" ] || gm convert "$source" -resize '4032x3024^' -gravity center -extent 4032x3024 -quality 90 "$jpeg"
  [ -f "$photos/webp/$name.webp" ] || cwebp -quiet -q 80 "$jpeg" -o "$photos/webp/$name.webp"
  [ -f "$photos/heic/$name.heic" ] || heif-enc -q 50 "$jpeg" -o "$photos/heic/$name.heic" >/dev/null
  [ -f "$photos/heic-thumb/$name.heic" ] ||
    heif-enc -q 50 -t 320 "$jpeg" -o "$photos/heic-thumb/$name.heic" >/dev/null
  made=$((made + 1))
done

for kind in jpeg webp heic heic-thumb; do
  set -- "$photos/$kind"/*
  printf '%-11s %s MB  ' "$kind" "$(du -cm "$@" | tail -1 | cut -f1)"
  "$thumbs" "$@" "$@" "$@" "$@" | tail -1
done
