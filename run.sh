#!/usr/bin/env bash
# Sets up a fresh Debian/Ubuntu machine as needed, builds, and starts the program in its run
# folder (where its assets are and its screenshots go).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh
cd build/run
exec ./spaceflight
