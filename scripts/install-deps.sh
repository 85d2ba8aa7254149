#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the Linux build, its tests and the program need and
# this machine lacks (time: the end-to-end tests measure a run's memory with /usr/bin/time).
set -euo pipefail
exec "$(dirname "$0")/install-packages.sh" \
  build-essential cmake pkg-config \
  libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev libepoxy-dev libassimp-dev libfontconfig-dev libjpeg-dev libpng-dev libseccomp-dev \
  libx11-dev libxfixes-dev libxdamage-dev fonts-liberation libgl1-mesa-dri \
  googletest libgtest-dev libgmock-dev libbenchmark-dev \
  xvfb xdotool x11-utils imagemagick xdg-user-dirs openbox time faketime
