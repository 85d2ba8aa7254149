#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang, ASan+UBSan) in build-fuzz/ and runs one for N seconds,
# seeded with the generated assets and the test fixtures. Exits non-zero on any finding.
# Usage: scripts/fuzz.sh mesh|image|headers|answer|mesh-raw|image-raw SECONDS [libFuzzer options...]
#   mesh, image: the guarded loaders (the worker process); headers: our own parsers in-process;
#   answer: the program's checks of its decoder process's answer and record, in-process;
#   mesh-raw, image-raw: the bare decoders in-process, to find what the guard must contain.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 2 ] || { echo "usage: scripts/fuzz.sh mesh|image|headers|answer|mesh-raw|image-raw SECONDS" >&2; exit 2; }
name=$1 seconds=$2
shift 2
case "$name" in
  mesh|mesh-raw) seeds=(build-fuzz/run/*.x tests/fixtures/*.x) ;;
  image|image-raw) seeds=(build-fuzz/run/images/* tests/fixtures/images/*) ;;
  headers) seeds=(build-fuzz/run/*.x build-fuzz/run/images/* tests/fixtures/*.x tests/fixtures/images/*) ;;
  answer) seeds=(tests/fixtures/answers/*) ;;
  *) echo "fuzz: no harness named $name (mesh, image, headers, answer, mesh-raw, image-raw)" >&2; exit 2 ;;
esac
target=fuzz_${name/-/_}

scripts/install-packages.sh clang libclang-rt-14-dev >/dev/null
flags="-g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined"
# One build at a time, so that harnesses can be started side by side.
mkdir -p build-fuzz
(
  flock 9
  cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DSPACEFLIGHT_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
  cmake --build build-fuzz -j"$(nproc)" --target "$target" assets >/dev/null
) 9>build-fuzz/.build-lock

corpus=build-fuzz/corpus/$name artifacts=build-fuzz/artifacts/$name
mkdir -p "$corpus" "$artifacts"
for seed in "${seeds[@]}"; do [ -f "$seed" ] && cp -n "$seed" "$corpus/" 2>/dev/null || true; done
# Leaks are looked for by the sanitizer build of the suite; here an input's worth of
# allocation past 2 GB in this process, 20 s on one input, or any crash is a finding.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:allocator_may_return_null=1}"
exec "build-fuzz/fuzz/$target" "$corpus" -max_total_time="$seconds" -timeout=20 \
  -rss_limit_mb=2048 -malloc_limit_mb=4096 -artifact_prefix="$artifacts/" -print_final_stats=1 "$@"
