#!/usr/bin/env bash
# Sets up a fresh Debian/Ubuntu machine as needed, builds what flying needs (the program and its
# assets; ./test.sh builds the rest), and starts the program in its run folder (where its assets
# are and its screenshots go). Without a display it flies a short scripted demo in an Xvfb of
# its own instead, and says where the screenshots it took are.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh spaceflight assets
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec scripts/demo.sh build/run
fi
cd build/run
exec ./spaceflight
