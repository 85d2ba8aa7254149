// The program's checks of what its decoder process answers, in-process: the broker's answer
// (its first bytes) and the worker's record after it (the rest, as the result's memfd). None may
// crash or read past what it was given, and whatever they refuse is one printable line.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/decode/client.h"
#include "platform/failure/failure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    decode::WorkerOutcome outcome;
    const size_t answer = std::min(size, sizeof outcome);
    memcpy(&outcome, data, answer);
    if (!decode::AnswerIsSound(&outcome, 0)) return 0;
    if (strnlen(outcome.messages, sizeof outcome.messages) == sizeof outcome.messages)
        __builtin_trap();
    int fd = memfd_create("record", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return 0;
    if (size > answer && !decode::WriteAll(fd, data + answer, size - answer, 0)) {
        close(fd);
        return 0;
    }
    PlatformDecoded decoded;
    if (decode::TakeResult(outcome, fd, &decoded)) {
        if (decoded.size > size || decoded.data + decoded.size >
                                       static_cast<const uint8_t*>(decoded.mapping) + decoded.mappingSize)
            __builtin_trap();
        volatile uint8_t sum = 0;
        for (size_t i = 0; i < decoded.size; ++i) sum = sum + decoded.data[i];
    } else {
        for (const char* c = PlatformLastFailure(); *c; ++c)
            if (*c < 32 || *c > 126) __builtin_trap();
    }
    PlatformReleaseDecoded(&decoded);
    close(fd);
    return 0;
}
