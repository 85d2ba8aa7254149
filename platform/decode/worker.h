// The worker of the guarded decoding (Linux build only): a process forked for one file, limited
// (decode/limits.h), that runs the decoder of the file's kind on its bytes and writes the result
// into the caller's memfd, and its supervisor, which waits for it within the limits and turns
// its end into a WorkerOutcome (decode/wire.h). What runs in it: the decoders and the output
// they write.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/decode/wire.h"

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

// The decoders the worker runs, on the file's bytes. Each appends its decoded data to *out, or
// returns false with the reason in *why. They touch no window, device or GL state; the raw
// fuzzers call them in-process. Defined in decode/mesh.cpp and decode/image.cpp, which only the decoder process, the tests and the fuzzers link.
bool PlatformDecodeMeshBytes(const uint8_t* bytes, size_t size,
                             const PlatformDecodeRequest& request, PlatformDecodeOutput* out,
                             std::string* why);
bool PlatformDecodeImageBytes(const uint8_t* bytes, size_t size,
                              const PlatformDecodeRequest& request, PlatformDecodeOutput* out,
                              std::string* why);
// In decode/font.cpp: a font request into the font's glyph record (decode/records.h).
bool PlatformDecodeFontBytes(const uint8_t* bytes, size_t size,
                             const PlatformDecodeRequest& request, PlatformDecodeOutput* out,
                             std::string* why);
// Also there: the face file of a font request found (fontconfig) and read, in the worker before
// its sandbox closes; PlatformDecodeFontBytes then draws from those bytes.
void PlatformPrepareFont(const uint8_t* bytes, size_t size);
// Also there: fontconfig's font folders, where the faces it matches are.
void PlatformFontFolders(std::vector<std::string>* folders);

typedef bool (*PlatformDecoder)(const uint8_t* bytes, size_t size,
                                const PlatformDecodeRequest& request, PlatformDecodeOutput* out,
                                std::string* why);
// The decoders linked into this process, set by PlatformLinkDecoders (decode/registry.cpp) as
// the process starts; null in the program itself.
extern PlatformDecoder platformMeshDecoder, platformImageDecoder, platformFontDecoder;
// The font worker's step before its sandbox closes (decode/font.cpp): finds the face the request
// names and reads its file, which the font decoder then draws from memory.
extern void (*platformFontPrepare)(const uint8_t* bytes, size_t size);
// The folders the font worker may read faces from (fontconfig's font folders), for the
// broker's file rules; null where no font decoder is linked.
extern void (*platformFontFolders)(std::vector<std::string>* folders);
void PlatformLinkDecoders();
// Test hook: when set, workers run it in place of the decoder of the request's kind.
extern PlatformDecoder platformDecoderOverride;

namespace decode {

// Seconds of the monotonic clock.
double Now();
// In the broker, before its file rules close: keeps its own /proc/self/statm open, so that the
// workers it forks learn their address space from it.
void WatchOwnAddressSpace();
// fork(), for a worker (see WatchOwnAddressSpace).
pid_t ForkWorker();
// In a freshly forked worker: its limits, and its output into messagesFd.
void LimitWorker(int messagesFd);
// The worker's work on the file fileFd holds: the result into resultFd, then its end.
[[noreturn]] void RunWorker(const PlatformDecodeRequest& request, int fileFd, uint64_t fileSize,
                            int resultFd);
// Waits for a worker that has its file: its end, and what it printed. The worker's output pipe
// doubles as its life line: end of file on it means the worker is gone, or done: a worker closes
// its output once its head is written, before its exit tears down its memory. Its end is waited
// for within the same time: one that closed its output and went on is killed at it. Given `exiting`,
// a done worker whose result can be sealed is not waited for: its pid goes there, to be reaped
// once the answer is out.
// The wall time counts from `started`, when the worker was given the file.
WorkerOutcome Supervise(pid_t pid, int messagesFd, double started, int resultFd, pid_t* exiting);
// Forks a worker for one file and waits for it (see Supervise for `exiting`). The worker closes
// `notInWorker` (the broker's line to the program), and `whileWaiting`, when given, runs here
// while it decodes.
WorkerOutcome RunOne(const PlatformDecodeRequest& request, int fileFd, uint64_t fileSize,
                     int resultFd, int notInWorker, void (*whileWaiting)(),
                     pid_t* exiting = nullptr);

}  // namespace decode
