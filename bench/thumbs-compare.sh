#!/bin/sh
# thumbs-compare.sh [CORPUS]
# Races our thumbnail path (tools/thumbs, Release build) against
# vipsthumbnail and GraphicsMagick on the JPEGs of the benchmark corpus
# (default /tmp/corpus, made by make-corpus.sh), then measures our peak
# memory over 1,000 photos (the set repeated). Each tool runs as it does by
# default, threads included; ours on one worker per core. Prints a table of
# pictures, seconds, pictures per second and peak resident memory, and
# whether we reach our goals: at least twice the pictures per second of the
# faster of the two, and under 200 MiB for 1,000 photos.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
corpus=${1:-/tmp/corpus}
build=$root/build/bench

need() {  # command, Debian package
  command -v "$1" >/dev/null 2>&1 && return
  echo "installing $2" >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$2" >/dev/null
}
need vipsthumbnail libvips-tools
need gm graphicsmagick
[ -x /usr/bin/time ] || need /usr/bin/time time

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target thumbs -j "$(nproc)" >/dev/null
thumbs=$build/tools/thumbs

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
set -- "$corpus"/jpeg/*.jpg
[ -f "$1" ] || { echo "no JPEGs in $corpus/jpeg" >&2; exit 2; }
count=$#
mkdir -p "$work/ours" "$work/vips" "$work/gm"
cp "$@" "$work/gm/"
# Every tool reads from a warm page cache.
cat "$@" "$work"/gm/*.jpg >/dev/null

# run NAME PICTURES COMMAND...: one row of the table.
run() {
  name=$1 pictures=$2
  shift 2
  if ! /usr/bin/time -v -o "$work/time" "$@" >"$work/log" 2>&1; then
    echo "$name failed:" >&2
    tail -5 "$work/log" >&2
  fi
  awk -v name="$name" -v n="$pictures" '
    /Elapsed \(wall clock\)/ {
      t = $NF; s = 0; k = split(t, part, ":")
      for (i = 1; i <= k; ++i) s = s * 60 + part[i]
    }
    /User time \(seconds\)/ || /System time \(seconds\)/ { cpu += $NF }
    /Maximum resident set size/ { rss = $NF / 1024 }
    END { printf "%-26s %9d %9.2f %12.1f %13.0f %9.2f\n", name, n, s, n / s, rss, cpu }' "$work/time"
}

# CPU seconds (user and system) show the work apart from how busy the
# machine is; the goals go by wall-clock pictures per second.
printf "%-26s %9s %9s %12s %13s %9s\n" tool pictures seconds pictures/s "peak RSS MiB" "CPU s"
run "thumbs (ours, $(nproc) threads)" "$count" "$thumbs" --out "$work/ours" "$@" | tee "$work/ours.row"
run "vipsthumbnail -s 80" "$count" vipsthumbnail -s 80 -o "$work/vips/%s.jpg" "$@" | tee "$work/vips.row"
run "gm mogrify -thumbnail" "$count" gm mogrify -size 160x160 -thumbnail 80x80 "$work"/gm/*.jpg | tee "$work/gm.row"

# 1,000 photos: the set over and over, as one album would give them.
i=0
while [ "$i" -lt 1000 ]; do
  for f in "$corpus"/jpeg/*.jpg; do
    [ "$i" -lt 1000 ] || break
    printf '%s\n' "$f"
    i=$((i + 1))
  done
done >"$work/thousand"
# shellcheck disable=SC2046  # corpus names have no blanks
run "thumbs, 1,000 photos" 1000 "$thumbs" $(cat "$work/thousand") | tee "$work/thousand.row"

awk '
  FILENAME ~ /ours.row$/ { ours = $(NF - 2) }
  FILENAME ~ /vips.row$/ || FILENAME ~ /gm.row$/ { if ($(NF - 2) > best) best = $(NF - 2) }
  FILENAME ~ /thousand.row$/ { rss = $(NF - 1) }
  END {
    printf "\nspeed: %.1f pictures/s against %.1f for the faster of vips and gm: %.2fx (goal 2x) %s\n",
      ours, best, ours / best, (ours >= 2 * best ? "met" : "SHORT")
    printf "memory: %.0f MiB for 1,000 photos (goal under 200 MiB) %s\n", rss, (rss < 200 ? "met" : "SHORT")
  }' "$work/ours.row" "$work/vips.row" "$work/gm.row" "$work/thousand.row"
