#!/usr/bin/env bash
# Configures and builds the Linux program, its assets, tests and benchmark in build/ (Release).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
