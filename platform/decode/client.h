// Guarded decoding of asset files (Linux build only): the mesh and texture loaders hand a file to
// a short-lived worker process and get back its decoded data, or one reason why not.
//
// Asset files are outside input, and the libraries that decode them (Assimp, SDL2_image with
// libpng and libjpeg) were not made for hostile bytes. So each file is decoded in a worker with
// limits: 1 GB of address space beyond what it has when its file arrives, kDecodeSeconds of CPU
// and, from then, of wall time, no core file. A crash, a hang or a limit becomes a reason ("the
// file is damaged: the decoder crashed"); the libraries' own messages go into a pipe and become
// part of the reason, never the terminal. The decoder writes its bytes straight into a memfd
// the caller created; once the worker is done the memfd is sealed against any change, and only
// then read and mapped.
//
// Workers are forked from a broker that PlatformStartDecoderBroker forks at process entry, while
// the program still has one thread: forking the program itself once OpenGL's driver threads run
// would copy a process whose locks those threads may hold. The broker decodes a tiny sample of
// each kind once, so that its workers inherit the libraries' state instead of building it, and
// keeps one worker forked ahead, waiting for the next file. In the program the broker is a
// process of its own, the decoder process, which alone loads the decoding libraries. Without a
// broker (test programs, fuzzers) the caller forks the worker itself.
//
// Under AddressSanitizer the address-space limit cannot work (the shadow memory alone is
// terabytes of address space), so there the supervisor watches the worker's resident memory
// instead and kills it past 1 GB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

enum PlatformDecodeKind : uint32_t {
    kDecodeMesh = 1,
    kDecodeImage = 2,
    kDecodeFont = 3,  // the "file" is a font request (d3dx9/font.h); the result, its glyph atlas
};

// What the worker is asked to do with the file.
struct PlatformDecodeRequest {
    uint32_t kind = 0;
    uint32_t largestTexture = 0;  // images: the device's largest texture side
};

// The decoded bytes, mapped read-only until PlatformReleaseDecoded.
struct PlatformDecoded {
    const uint8_t* data = nullptr;
    size_t size = 0;
    void* mapping = nullptr;
    size_t mappingSize = 0;
};

// Where a decoder puts its bytes: the few std::string operations the decoders use. In a worker
// it is the caller's memfd, mapped and grown in place (never past kDecodedRecordLimit: asking
// for more ends the decode with "its decoded data would take more than 128 MB"); anywhere else
// (in-process fuzzers, tests, benchmarks) plain memory. Bytes a resize adds read as zero.
class PlatformDecodeOutput {
public:
    PlatformDecodeOutput() = default;
    // The guard's worker: bytes from `offset` of the memfd on, at most `limit` of them.
    PlatformDecodeOutput(int memfd, size_t offset, size_t limit);
    ~PlatformDecodeOutput();
    PlatformDecodeOutput(const PlatformDecodeOutput&) = delete;
    PlatformDecodeOutput& operator=(const PlatformDecodeOutput&) = delete;

    size_t size() const { return size_; }
    // Never null, as std::string's: before any room is made it is an empty byte of its own.
    char* data() { return bytes_ ? bytes_ : empty_; }
    const char* data() const { return bytes_ ? bytes_ : empty_; }
    void resize(size_t size);
    void append(const char* bytes, size_t count);
    void reserve(size_t capacity);
    void clear() { size_ = 0; }

private:
    void Grow(size_t needed);

    char* bytes_ = nullptr;  // the memfd's byte `offset_` when backed by it
    size_t size_ = 0;
    size_t capacity_ = 0;
    size_t written_ = 0;  // the most the size ever was: above it the memory is still zero
    int memfd_ = -1;
    size_t offset_ = 0;
    size_t limit_ = SIZE_MAX;
    void* mapping_ = nullptr;
    size_t mappingSize_ = 0;
    char empty_[1] = {};
};

// Called, when set, by the caller once per file while the worker decodes it (after the request
// went out, before the caller waits for the answer): work of the program's own that can overlap
// the decode. It must not decode files itself; one that does gets a worker forked directly.
extern void (*platformWhileDecoding)();

// Starts the broker. Called once at process entry, before any thread starts. Where the decoders
// are linked in (tests, fuzzers, the decoder process) it is a fork of this process; in the
// program, which has none, it is the decoder process (decoderPath, or "spaceflight-decoder"
// beside the program's own executable file), so that the decoding libraries are never even
// loaded into the program. When that file cannot be run, every decode fails with that reason.
void PlatformStartDecoderBroker(const char* decoderPath = nullptr);
// The broker's loop on its socket to the program: the decoder process's main runs it.
[[noreturn]] void PlatformRunDecoderBroker(int socket);

// Decodes fileName in a worker. True with the decoded bytes; false with the reason recorded
// (PlatformSetFailure): missing, unreadable, a directory or special file, empty, too large,
// refused by the decoder, or the worker crashed, ran too long or needed too much memory.
bool PlatformDecodeFile(const char* fileName, const PlatformDecodeRequest& request,
                        PlatformDecoded* decoded);
// The same for bytes the caller has (a font request): they reach the worker as its file.
bool PlatformDecodeBytes(const void* bytes, size_t size, const PlatformDecodeRequest& request,
                         PlatformDecoded* decoded);
void PlatformReleaseDecoded(PlatformDecoded* decoded);

// The decoders the worker runs, on the file's bytes. Each appends its decoded data to *out, or
// returns false with the reason in *why. They touch no window, device or GL state; the raw
// fuzzers call them in-process. Defined in decode/mesh.cpp and decode/image.cpp,
// which only the decoder process, the tests and the fuzzers link.
bool PlatformDecodeMeshBytes(const uint8_t* bytes, size_t size,
                             const PlatformDecodeRequest& request, PlatformDecodeOutput* out,
                             std::string* why);
bool PlatformDecodeImageBytes(const uint8_t* bytes, size_t size,
                              const PlatformDecodeRequest& request, PlatformDecodeOutput* out,
                              std::string* why);
// In decode/font.cpp: a font request into the font's glyph record (d3dx9/font.h).
bool PlatformDecodeFontBytes(const uint8_t* bytes, size_t size,
                             const PlatformDecodeRequest& request, PlatformDecodeOutput* out,
                             std::string* why);
// Also there: the face file of a font request found (fontconfig) and read, in the worker before
// its sandbox closes; PlatformDecodeFontBytes then draws from those bytes.
void PlatformPrepareFont(const uint8_t* bytes, size_t size);

// The program's side of a worker's record: whole and consistent, as the loaders check it before
// building from it (the header fuzzer feeds these arbitrary bytes).
bool PlatformMeshRecordValid(const uint8_t* data, size_t size);
bool PlatformImageRecordValid(const uint8_t* data, size_t size, uint32_t largestTexture);

typedef bool (*PlatformDecoder)(const uint8_t* bytes, size_t size,
                                const PlatformDecodeRequest& request, PlatformDecodeOutput* out,
                                std::string* why);
// The decoders linked into this process, set by PlatformLinkDecoders (decode/registry.cpp) as
// the process starts; null in the program itself.
extern PlatformDecoder platformMeshDecoder, platformImageDecoder, platformFontDecoder;
// The font worker's step before its sandbox closes (font.cpp): finds the face the request names
// and reads its file, which the font decoder then draws from memory.
extern void (*platformFontPrepare)(const uint8_t* bytes, size_t size);
void PlatformLinkDecoders();
// Test hook: when set, workers run it in place of the decoder of the request's kind.
extern PlatformDecoder platformDecoderOverride;
