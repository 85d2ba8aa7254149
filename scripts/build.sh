#!/usr/bin/env bash
# Configures and builds the Linux program in build/ (Release): the given targets, or everything
# (program, assets, tests, benchmark) when none is given.
#   scripts/build.sh [TARGET ...]      e.g. scripts/build.sh spaceflight assets
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build build -j"$(nproc)" ${targets[@]+"${targets[@]}"}
