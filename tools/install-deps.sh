#!/bin/sh
# Installs every Debian package that the build, the tests and the demo need.
# Non-interactive and idempotent; run as root (CI) or through sudo.
set -eu

packages="
  build-essential cmake pkg-config ccache
  juce-modules-source
  libnetcdf-dev libkissfft-dev libsoxr-dev
  libgtest-dev libbenchmark-dev libzita-convolver-dev libfftw3-dev libmysofa-dev
  libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev libpng-dev libjpeg-dev
  libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libgl-dev
  libcurl4-openssl-dev zlib1g-dev libflac-dev libvorbis-dev libogg-dev libsndfile1-dev
  xvfb xauth xdotool imagemagick x11-apps x11-utils libgl1-mesa-dri
  ardour
"

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
# shellcheck disable=SC2086
$sudo apt-get install -y -qq --no-install-recommends $missing
