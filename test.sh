#!/usr/bin/env bash
# Sets up a fresh Debian/Ubuntu machine as needed, builds, and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh
export LIBGL_ALWAYS_SOFTWARE="${LIBGL_ALWAYS_SOFTWARE:-1}"
scripts/with-display.sh ctest --test-dir build --output-on-failure -j"$(( $(nproc) < 8 ? $(nproc) : 8 ))"
