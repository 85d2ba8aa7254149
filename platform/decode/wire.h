// What passes between the processes of the guarded decoding (Linux build only): the program asks
// the broker over a socket, handing it the file's descriptor and a memfd for the result; the
// worker writes its result into that memfd; the broker answers with the worker's outcome.
// Descriptors travel as SCM_RIGHTS messages (SendWithFds, ReceiveWithFds).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

enum PlatformDecodeKind : uint32_t {
    kDecodeMesh = 1,
    kDecodeImage = 2,
    kDecodeFont = 3,  // the "file" is a font request (decode/records.h); the result, its glyph atlas
};

// What the worker is asked to do with the file.
struct PlatformDecodeRequest {
    uint32_t kind = 0;
    uint32_t largestTexture = 0;  // images: the device's largest texture side
};

namespace decode {

// The head of the worker's result, at offset 0 of the memfd; written last, so a worker that
// died half-way leaves no valid head.
struct ResultHead {
    uint32_t magic;
    uint32_t accepted;  // 1: the payload follows the reason; 0: refused for the reason
    uint64_t reasonSize;
    uint64_t payloadSize;
};
constexpr uint32_t kResultMagic = 0x44454344u;  // "DCED"

// Worker exit codes besides 0.
constexpr int kExitMemory = 90;    // an allocation failed
constexpr int kExitCalledExit = 91;  // a library called exit()

enum WorkerEnd : int32_t {
    kEndExited = 1,    // detail: the exit code
    kEndSignalled,     // detail: the signal
    kEndTimedOut,      // killed at the wall-time limit
    kEndTooLarge,      // killed by the resident-memory watch
    kEndNotStarted,    // detail: errno of fork
    kEndNoDecoder,     // the program's decoder process is not there (noBroker says why)
    kEndNoSandbox,     // the broker's sandbox could not be set up: detail, errno; messages, which part
};

// How a worker ended and what it printed last: the broker's answer to the program.
struct WorkerOutcome {
    int32_t end = kEndNotStarted;
    int32_t detail = 0;
    char messages[1024] = {};  // the last of what it printed, NUL-terminated
    char sanitizerError[64] = {};  // under ASan: the kind of fault its report names ("SEGV")
};

// What the program asks of the broker; the file's and the result's descriptors go with it.
struct BrokerRequest {
    PlatformDecodeRequest request;
    uint64_t fileSize;
};

// The result's bytes at an offset of its memfd, all of them, through short writes and reads and
// interruptions; false when they cannot all be written or read.
bool WriteAll(int fd, const void* data, size_t size, off_t offset);
bool ReadAll(int fd, void* data, size_t size, off_t offset);
// Makes the worker's result unchangeable: no write, no shrinking or growing, from now on. It
// fails while anyone still has it mapped for writing (a worker not quite gone, or a process a
// hostile decoder forked) or a write to it is still pending.
bool SealResult(int resultFd);
// Whether the worker's result has its head: the last thing a worker writes before it ends.
bool HeadWritten(int resultFd);

// Sends one message of `size` bytes with `count` (0 to 2) descriptors.
bool SendWithFds(int socket, const void* data, size_t size, const int* fds, int count);
// Receives one message of exactly `size` bytes with up to two descriptors (more are closed);
// false at the end, or for a message of another size or whose descriptors did not all fit.
bool ReceiveWithFds(int socket, void* data, size_t size, int* fds, int* count);

}  // namespace decode
