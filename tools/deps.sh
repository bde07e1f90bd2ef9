#!/bin/sh
# Installs every Debian package the program, its tests and its tools need.
set -e
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends \
  cmake ninja-build g++ lld pkg-config \
  qt6-base-dev qt6-translations-l10n libgl-dev libx11-dev dbus-daemon \
  libjpeg62-turbo-dev libpng-dev zlib1g-dev libtiff-dev libgif-dev \
  libwebp-dev libheif-dev libavif-dev liblcms2-dev libjxl-dev libraw-dev libexiv2-dev \
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev ffmpeg \
  exiv2 libimage-exiftool-perl \
  icc-profiles-free colord-data libgs-common \
  fonts-wqy-microhei \
  libgtest-dev libgmock-dev libbenchmark-dev \
  desktop-file-utils appstream dpkg-dev file lintian
