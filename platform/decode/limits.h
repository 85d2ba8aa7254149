// The limits of the guarded decoding (Linux build only). Asset files are outside input, and the
// libraries that decode them were not made for hostile bytes: each file is decoded in a worker
// with 1 GB of address space beyond what it has when its file arrives, kDecodeSeconds of CPU
// and, from then, of wall time, and no core file.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kDecodeSeconds = 5;
// The most the program waits for its decoder process's answer about one file: the worker's
// own time and as much again for the broker to hand it over.
constexpr int kAnswerSeconds = 2 * kDecodeSeconds;
constexpr uint64_t kDecodeMemoryBytes = 1ull << 30;
// The most an asset file may take, and the most the data decoded from it may (the record handed
// back has a few bytes of its own besides). The program builds a texture or a mesh from that
// data with copies of its own, so 128 MB of it keeps the program's growth under 1 GB.
constexpr uint64_t kFileBytesLimit = 256ull << 20;
constexpr uint64_t kDecodedBytesLimit = 128ull << 20;
constexpr uint64_t kDecodedRecordLimit = kDecodedBytesLimit + 4096;
// The most a refusal's reason may take in the record, and the most of it the program shows.
constexpr uint64_t kReasonBytesLimit = 4096;
constexpr size_t kReasonLineLimit = 400;
