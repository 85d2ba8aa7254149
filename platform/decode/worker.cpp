// The worker of the guarded decoding and its supervisor. See decode/worker.h.
#include "platform/decode/worker.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "platform/decode/limits.h"
#include "platform/decode/sandbox.h"

#if defined(__SANITIZE_ADDRESS__)
#define GUARD_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GUARD_UNDER_ASAN 1
#endif
#endif
#ifdef GUARD_UNDER_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

using namespace decode;

namespace {

// The broker's own /proc/self/statm, opened before its file rules close: they let it read no
// /proc file after. A worker is a copy of it, so what the broker has as it forks is what the
// worker has (spaceAtFork).
int ownStatm = -1;
uint64_t spaceAtFork = 0;

uint64_t StatmBytes(int fd) {
    char text[64];
    ssize_t got = fd >= 0 ? pread(fd, text, sizeof text - 1, 0) : -1;
    if (got <= 0) return 0;
    text[got] = 0;
    return strtoull(text, nullptr, 10) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

#ifndef GUARD_UNDER_ASAN
uint64_t AddressSpaceBytes() {
    if (spaceAtFork) return spaceAtFork;
    int statm = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    uint64_t bytes = StatmBytes(statm);
    if (statm >= 0) close(statm);
    return bytes;
}
#endif

#ifdef GUARD_UNDER_ASAN
uint64_t ResidentBytes(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/statm", static_cast<int>(pid));
    unsigned long pages = 0, resident = 0;
    if (FILE* statm = fopen(path, "r")) {
        if (fscanf(statm, "%lu %lu", &pages, &resident) != 2) resident = 0;
        fclose(statm);
    }
    return static_cast<uint64_t>(resident) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}
#endif

void OutOfMemory() { _exit(kExitMemory); }
void LibraryCalledExit() { _exit(kExitCalledExit); }

// 1 GB of address space beyond what the worker has when its file arrives (watched from outside
// under ASan instead).
void LimitAddressSpace() {
#ifndef GUARD_UNDER_ASAN
    rlim_t space = AddressSpaceBytes() + kDecodeMemoryBytes;
    rlimit address = {space, space};
    setrlimit(RLIMIT_AS, &address);
#endif
}

bool DecodeBytes(const uint8_t* bytes, size_t size, const PlatformDecodeRequest& request,
                 PlatformDecodeOutput* out, std::string* why) {
    if (platformDecoderOverride) return platformDecoderOverride(bytes, size, request, out, why);
    PlatformDecoder decoder = request.kind == kDecodeMesh    ? platformMeshDecoder
                              : request.kind == kDecodeImage ? platformImageDecoder
                              : request.kind == kDecodeFont  ? platformFontDecoder
                                                             : nullptr;
    if (decoder) return decoder(bytes, size, request, out, why);
    *why = "no decoder of that kind";
    return false;
}

bool SaysOutOfMemory(const std::string& text) {
    return text.find("bad_alloc") != std::string::npos ||
           text.find("ut of memory") != std::string::npos;
}

// Ends the worker once its result is written: its output closed first, which tells the
// supervisor it is done before its exit tears down its memory.
[[noreturn]] void Finish(bool written) {
    if (!written) _exit(kExitMemory);
    close(STDOUT_FILENO);
    close(STDERR_FILENO);
    _exit(0);
}

// Ends the worker with a refusal for `why` in its memfd: the reason after the head, the head
// last.
[[noreturn]] void Refuse(int resultFd, const std::string& why) {
    ResultHead head = {kResultMagic, 0, why.size(), 0};
    Finish(ftruncate(resultFd, static_cast<off_t>(sizeof head + why.size())) == 0 &&
           WriteAll(resultFd, why.data(), why.size(), sizeof head) &&
           WriteAll(resultFd, &head, sizeof head, 0));
}

// Keeps the last part of what the worker prints (a library's error comes after its warnings).
// Under ASan a crash in the worker is ASan's report and exit, not a signal: the kind of fault is
// taken from the report's first line before that line scrolls away.
void KeepMessages(std::string* kept, const char* text, size_t size, WorkerOutcome* outcome) {
    kept->append(text, size);
#ifdef GUARD_UNDER_ASAN
    const char* mark = "ERROR: AddressSanitizer: ";
    size_t at = outcome->sanitizerError[0] ? std::string::npos : kept->find(mark);
    if (at != std::string::npos) {
        size_t start = at + strlen(mark), end = kept->find_first_of(" \n", start);
        if (end != std::string::npos)
            snprintf(outcome->sanitizerError, sizeof outcome->sanitizerError, "%s",
                     kept->substr(start, end - start).c_str());
    }
#else
    (void)outcome;
#endif
    if (kept->size() > 4096) kept->erase(0, kept->size() - 2048);
}

}  // namespace

PlatformDecoder platformDecoderOverride = nullptr;
PlatformDecoder platformMeshDecoder = nullptr;
PlatformDecoder platformImageDecoder = nullptr;
PlatformDecoder platformFontDecoder = nullptr;
void (*platformFontPrepare)(const uint8_t* bytes, size_t size) = nullptr;
void (*platformFontFolders)(std::vector<std::string>* folders) = nullptr;

namespace decode {

double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

void WatchOwnAddressSpace() {
    if (ownStatm < 0) ownStatm = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
}

pid_t ForkWorker() {
    if (ownStatm >= 0) spaceAtFork = StatmBytes(ownStatm);
    return fork();
}

// Waits for pid until `deadline` (Now()), then kills it and waits for its end: true when it
// ended by itself. A worker that is done ends at once; one that closed its output and went on
// is not waited for past its own time.
bool ReapWithin(pid_t pid, double deadline, int* status) {
    long napNs = 20000;  // doubled up to 5 ms
    for (;;) {
        pid_t got = waitpid(pid, status, WNOHANG);
        if (got == pid || (got < 0 && errno != EINTR)) return true;
        if (Now() >= deadline) break;
        timespec nap = {0, napNs};
        nanosleep(&nap, nullptr);
        napNs = std::min(napNs * 2, 5000000L);
    }
    kill(pid, SIGKILL);
    while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
    }
    return false;
}

// The worker's limits: it dies with its supervisor, dumps no core, and gets kDecodeSeconds of
// CPU. Its address space is limited when its file arrives (LimitAddressSpace).
void LimitWorker(int messagesFd) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    dup2(messagesFd, STDOUT_FILENO);
    dup2(messagesFd, STDERR_FILENO);
    close(messagesFd);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS, SIGXCPU, SIGALRM})
        signal(sig, SIG_DFL);
#ifdef GUARD_UNDER_ASAN
    // A fuzzer's death callback would write a crash file for what the guard contains.
    __sanitizer_set_death_callback(nullptr);
#endif
    rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
    rlimit cpu = {kDecodeSeconds, kDecodeSeconds + 1};
    setrlimit(RLIMIT_CPU, &cpu);
    std::set_new_handler(OutOfMemory);
    // Registered last, so it runs first: no handler of the program runs in the worker.
    atexit(LibraryCalledExit);
}

// Reads the file and decodes it straight into the memfd after the head's place; the head goes
// in last, so a worker that died half-way leaves no valid head.
[[noreturn]] void RunWorker(const PlatformDecodeRequest& request, int fileFd, uint64_t fileSize,
                            int resultFd) {
    LimitAddressSpace();
    // Not value-initialised: the read overwrites it all.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[fileSize]);
    if (!ReadAll(fileFd, bytes.get(), fileSize, 0))
        Refuse(resultFd,
               std::string("the file cannot be read (") + strerror(errno ? errno : EIO) + ")");
    // A font's face is found and read before the sandbox closes; its bytes are decoded inside.
    if (request.kind == kDecodeFont && platformFontPrepare && !platformDecoderOverride)
        platformFontPrepare(bytes.get(), fileSize);
    if (!PlatformSandboxWorker(fileFd, resultFd))
        Refuse(resultFd, std::string("the decoder's sandbox cannot be set up (") +
                             strerror(errno ? errno : EINVAL) + ")");
    fileFd = kWorkerFileFd;
    resultFd = kWorkerResultFd;
    std::string why;
    bool accepted;
    size_t payloadSize;
    {
        PlatformDecodeOutput payload(resultFd, sizeof(ResultHead), kDecodedRecordLimit);
        accepted = DecodeBytes(bytes.get(), fileSize, request, &payload, &why);
        payloadSize = payload.size();
    }
    if (!accepted) {
        if (SaysOutOfMemory(why)) _exit(kExitMemory);
        Refuse(resultFd, why);
    }
    ResultHead head = {kResultMagic, 1, 0, payloadSize};
    Finish(ftruncate(resultFd, static_cast<off_t>(sizeof head + payloadSize)) == 0 &&
           WriteAll(resultFd, &head, sizeof head, 0));
}

WorkerOutcome Supervise(pid_t pid, int messagesFd, double started, int resultFd, pid_t* exiting) {
    WorkerOutcome outcome;
    std::string kept;
    const double deadline = started + kDecodeSeconds;
#ifdef GUARD_UNDER_ASAN
    const uint64_t residentAtStart = ResidentBytes(pid);
#endif
    int32_t killedFor = 0;
    bool closed = false;
    for (;;) {
        double left = deadline - Now();
        if (left <= 0) {
            killedFor = kEndTimedOut;
            break;
        }
        int wait = static_cast<int>(left * 1000) + 1;
#ifdef GUARD_UNDER_ASAN
        if (wait > 20) wait = 20;  // the memory watch looks every 20 ms
#endif
        pollfd watch = {messagesFd, POLLIN, 0};
        int ready = poll(&watch, 1, wait);
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0) {
            char buffer[4096];
            ssize_t got = read(messagesFd, buffer, sizeof buffer);
            closed = got == 0;
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) break;
            if (got > 0) KeepMessages(&kept, buffer, static_cast<size_t>(got), &outcome);
        }
#ifdef GUARD_UNDER_ASAN
        if (ResidentBytes(pid) > residentAtStart + kDecodeMemoryBytes) {
            killedFor = kEndTooLarge;
            break;
        }
#endif
    }
    if (killedFor) kill(pid, SIGKILL);
    close(messagesFd);
    int status = 0;
    if (!killedFor && closed && exiting && HeadWritten(resultFd) && SealResult(resultFd)) {
        *exiting = pid;  // it ends as a worker with its result written does: _exit(0)
    } else if (!ReapWithin(pid, deadline, &status) && !killedFor) {
        // One killed above is waited for to its end all the same; this one outlived its time.
        killedFor = kEndTimedOut;
    }
    if (killedFor) {
        outcome.end = killedFor;
    } else if (WIFSIGNALED(status)) {
        outcome.end = kEndSignalled;
        outcome.detail = WTERMSIG(status);
    } else {
        outcome.end = kEndExited;
        outcome.detail = WEXITSTATUS(status);
    }
    // The end of it: a library's error comes after its warnings.
    size_t from = kept.size() > sizeof outcome.messages - 1 ? kept.size() - (sizeof outcome.messages - 1) : 0;
    snprintf(outcome.messages, sizeof outcome.messages, "%s", kept.c_str() + from);
    return outcome;
}

WorkerOutcome RunOne(const PlatformDecodeRequest& request, int fileFd, uint64_t fileSize,
                     int resultFd, int notInWorker, void (*whileWaiting)(),
                     pid_t* exiting) {
    WorkerOutcome outcome;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        outcome.detail = errno;
        return outcome;
    }
    pid_t pid = ForkWorker();
    if (pid < 0) {
        outcome.detail = errno;
        close(pipeFds[0]);
        close(pipeFds[1]);
        return outcome;
    }
    if (pid == 0) {
        close(pipeFds[0]);
        if (notInWorker >= 0) close(notInWorker);
        LimitWorker(pipeFds[1]);
        RunWorker(request, fileFd, fileSize, resultFd);
    }
    const double started = Now();
    close(pipeFds[1]);
    if (whileWaiting) whileWaiting();
    return Supervise(pid, pipeFds[0], started, resultFd, exiting);
}

}  // namespace decode

// ---- The decoder's output --------------------------------------------------------------------

PlatformDecodeOutput::PlatformDecodeOutput(int memfd, size_t offset, size_t limit)
    : memfd_(memfd), offset_(offset), limit_(limit) {}

PlatformDecodeOutput::~PlatformDecodeOutput() {
    if (memfd_ < 0) free(bytes_);
    else if (mapping_) munmap(mapping_, mappingSize_);
}

void PlatformDecodeOutput::resize(size_t size) {
    if (size > capacity_) Grow(size);
    // Zero what an earlier, larger size left; above that the memory is zero already.
    if (size > size_ && written_ > size_)
        memset(bytes_ + size_, 0, std::min(size, written_) - size_);
    size_ = size;
    written_ = std::max(written_, size_);
}

void PlatformDecodeOutput::append(const char* bytes, size_t count) {
    if (count == 0) return;
    if (count > capacity_ - size_) {
        // The bytes may be our own, which growing can move.
        const bool own = bytes >= bytes_ && bytes < bytes_ + size_;
        const size_t at = own ? static_cast<size_t>(bytes - bytes_) : 0;
        Grow(count > SIZE_MAX - size_ ? SIZE_MAX : size_ + count);
        if (own) bytes = bytes_ + at;
    }
    memcpy(bytes_ + size_, bytes, count);
    size_ += count;
    written_ = std::max(written_, size_);
}

void PlatformDecodeOutput::reserve(size_t capacity) {
    if (capacity > capacity_) Grow(capacity);
}

// Room for at least `needed` bytes, grown by half again at least, so appending stays linear.
void PlatformDecodeOutput::Grow(size_t needed) {
    if (needed > limit_) {
        if (memfd_ >= 0) {
            if (mapping_) munmap(mapping_, mappingSize_);  // so that the result can be sealed
            Refuse(memfd_, "its decoded data would take more than 128 MB");
        }
        throw std::bad_alloc();
    }
    size_t wanted = std::max(needed, capacity_ + capacity_ / 2);
    if (wanted > limit_ || wanted < needed) wanted = limit_;
    if (memfd_ < 0) {
        void* grown = realloc(bytes_, wanted);
        if (!grown) throw std::bad_alloc();
        bytes_ = static_cast<char*>(grown);
        capacity_ = wanted;
        written_ = capacity_;  // fresh heap memory is not zero
        return;
    }
    // The worker's memfd: lengthened (its new pages read as zero) and mapped further.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t length = (offset_ + wanted + page - 1) / page * page;
    if (ftruncate(memfd_, static_cast<off_t>(length)) != 0) _exit(kExitMemory);
    void* mapping = mapping_ ? mremap(mapping_, mappingSize_, length, MREMAP_MAYMOVE)
                             : mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, memfd_, 0);
    if (mapping == MAP_FAILED) _exit(kExitMemory);
    mapping_ = mapping;
    mappingSize_ = length;
    bytes_ = static_cast<char*>(mapping) + offset_;
    capacity_ = std::min(length - offset_, limit_);
}
