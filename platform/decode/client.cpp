// Guarded decoding: the broker, the worker and its supervisor. See decode/client.h.
#include "platform/decode/client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
#include <vector>

#include "platform/decode/sandbox.h"
#include "platform/win32/window.h"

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

namespace {

// ---- What passes between the processes -------------------------------------------------------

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
};

struct WorkerOutcome {
    int32_t end = kEndNotStarted;
    int32_t detail = 0;
    char messages[1024] = {};  // the last of what it printed, NUL-terminated
    char sanitizerError[64] = {};  // under ASan: the kind of fault its report names ("SEGV")
};

struct BrokerRequest {
    PlatformDecodeRequest request;
    uint64_t fileSize;
};

int brokerSocket = -1;
pid_t brokerPid = -1;  // the program's decoder process, when this process forked it
// Why the program has no broker, when it could not start its decoder process.
char noBroker[512] = "the asset decoder is not running; reinstall the program";

// Why no descriptor could be made: this process's own limit, or the system's.
std::string NoDescriptorLeft(int error) {
    if (error == ENFILE) return "the system's limit of open files is reached; end some programs";
    rlimit limit = {};
    getrlimit(RLIMIT_NOFILE, &limit);
    return "all " + std::to_string(static_cast<unsigned long long>(limit.rlim_cur)) +
           " open files the program may have are in use (ulimit -n); start it from a shell "
           "that does not hand it open files";
}

bool IsNoDescriptorLeft(int error) { return error == EMFILE || error == ENFILE; }

// Why no decoder process could be made.
std::string NoProcess(int error) {
    if (error == EAGAIN)
        return "cannot start a decoder: the user's process limit is reached (ulimit -u); end "
               "some programs";
    if (error == ENOMEM) return "cannot start a decoder: not enough memory";
    if (IsNoDescriptorLeft(error)) return "cannot start a decoder: " + NoDescriptorLeft(error);
    return std::string("cannot start a decoder (") + strerror(error) + ")";
}

// Reaps the program's decoder process once it has ended or been made to end: no zombie.
void EndBroker() {
    if (brokerSocket >= 0) close(brokerSocket);
    brokerSocket = -1;
    if (brokerPid > 0) {
        kill(brokerPid, SIGKILL);
        while (waitpid(brokerPid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    brokerPid = -1;
}

// Waits until fd has something to read, or its peer is gone, until `deadline` (Now()); a
// signal's interruption does not move the deadline.
bool WaitReadable(int fd, double deadline);

// Whether this process can decode files itself (in a worker forked from it).
bool HasDecoders() { return platformMeshDecoder || platformDecoderOverride; }

// A file in the folder of this process's executable.
std::string BesideExecutable(const char* name) {
    char self[4096];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return name;
    self[length] = 0;
    std::string path(self);
    return path.substr(0, path.rfind('/') + 1) + name;
}

// What to do about an asset file that is not there: in a build's run folder (a CMakeCache.txt
// one folder up from the program) the build writes them; an installed program finds them
// through the links its launcher makes, so a link to nothing means a broken installation and
// no file at all a program started without its launcher.
const char* MissingAssetAdvice(const char* fileName, int error) {
    if (error != ENOENT && error != ENOTDIR) return "";
    if (access(BesideExecutable("../CMakeCache.txt").c_str(), F_OK) == 0)
        return " (the build writes the assets into its run folder: run the program there, or "
               "build again)";
    struct stat link;
    if (lstat(fileName, &link) == 0 && S_ISLNK(link.st_mode))
        return "; reinstall the package (apt-get install --reinstall spaceflight)";
    return " (start the game with the spaceflight command, which runs it among its assets)";
}

// ---- The worker ------------------------------------------------------------------------------

#ifndef GUARD_UNDER_ASAN
uint64_t AddressSpaceBytes() {
    unsigned long pages = 0;
    if (FILE* statm = fopen("/proc/self/statm", "r")) {
        if (fscanf(statm, "%lu", &pages) != 1) pages = 0;
        fclose(statm);
    }
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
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

bool WriteAll(int fd, const void* data, size_t size, off_t offset) {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t written = pwrite(fd, at, size, offset);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        at += written;
        size -= static_cast<size_t>(written);
        offset += written;
    }
    return true;
}

bool ReadAll(int fd, void* data, size_t size, off_t offset) {
    char* at = static_cast<char*>(data);
    while (size > 0) {
        ssize_t got = pread(fd, at, size, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        at += got;
        size -= static_cast<size_t>(got);
        offset += got;
    }
    return true;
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

// ---- The supervisor --------------------------------------------------------------------------

double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

bool WaitReadable(int fd, double deadline) {
    for (;;) {
        double left = deadline - Now();
        if (left <= 0) return false;
        pollfd watch = {fd, POLLIN, 0};
        int ready = poll(&watch, 1, static_cast<int>(left * 1000) + 1);
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return true;  // the read that follows says why
    }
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

// Makes the worker's result unchangeable: no write, no shrinking or growing, from now on. It
// fails while anyone still has it mapped for writing (a worker not quite gone, or a process a
// hostile decoder forked) or a write to it is still pending.
bool SealResult(int resultFd) {
    return fcntl(resultFd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE) == 0;
}

// Whether the worker's result has its head: the last thing a worker writes before it ends.
bool HeadWritten(int resultFd) {
    ResultHead head = {};
    return ReadAll(resultFd, &head, sizeof head, 0) && head.magic == kResultMagic;
}

// Waits for a worker that has its file: its end, and what it printed. The worker's output pipe
// doubles as its life line: end of file on it means the worker is gone, or done: a worker closes
// its output once its head is written, before its exit tears down its memory. Given `exiting`,
// a done worker whose result can be sealed is not waited for: its pid goes there, to be reaped
// once the answer is out.
// The wall time counts from `started`, when the worker was given the file.
WorkerOutcome Supervise(pid_t pid, int messagesFd, double started, int resultFd,
                        pid_t* exiting) {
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
    } else {
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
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

// Forks a worker for one file and waits for it (see Supervise for `exiting`). The worker closes
// `notInWorker` (the broker's line to the program), and `whileWaiting`, when given, runs here
// while it decodes.
WorkerOutcome RunOne(const PlatformDecodeRequest& request, int fileFd, uint64_t fileSize,
                     int resultFd, int notInWorker, void (*whileWaiting)(),
                     pid_t* exiting = nullptr) {
    WorkerOutcome outcome;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        outcome.detail = errno;
        return outcome;
    }
    pid_t pid = fork();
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

// ---- The broker ------------------------------------------------------------------------------

bool SendWithFds(int socket, const void* data, size_t size, const int* fds, int count) {
    iovec part = {const_cast<void*>(data), size};
    msghdr message = {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    char control[CMSG_SPACE(2 * sizeof(int))] = {};
    if (count > 0) {
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(count * sizeof(int));
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(count * sizeof(int));
        memcpy(CMSG_DATA(header), fds, count * sizeof(int));
    }
    ssize_t sent;
    do sent = sendmsg(socket, &message, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(size);
}

// Receives one message of exactly `size` bytes with up to two descriptors; false at the end.
bool ReceiveWithFds(int socket, void* data, size_t size, int* fds, int* count) {
    iovec part = {data, size};
    msghdr message = {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    char control[CMSG_SPACE(2 * sizeof(int))] = {};
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got;
    do got = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    while (got < 0 && errno == EINTR);
    *count = 0;
    for (cmsghdr* h = CMSG_FIRSTHDR(&message); h; h = CMSG_NXTHDR(&message, h)) {
        if (h->cmsg_level != SOL_SOCKET || h->cmsg_type != SCM_RIGHTS) continue;
        int n = static_cast<int>((h->cmsg_len - CMSG_LEN(0)) / sizeof(int));
        for (int i = 0; i < n; ++i) {
            int fd;
            memcpy(&fd, CMSG_DATA(h) + i * sizeof(int), sizeof fd);
            if (*count < 2) fds[(*count)++] = fd;
            else close(fd);
        }
    }
    return got == static_cast<ssize_t>(size) && !(message.msg_flags & (MSG_TRUNC | MSG_CTRUNC));
}

// A tiny file of each kind, decoded once by the broker itself while the program starts its
// window: the libraries' lazy set-up and symbol binding are then done once, in the broker,
// instead of in every worker.
const uint8_t warmPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x72, 0xb6, 0x0d,
    0x24, 0x00, 0x00, 0x00, 0x14, 0x49, 0x44, 0x41, 0x54, 0x08, 0xd7, 0x63, 0xfc, 0xcf, 0xc0, 0xf0,
    0x9f, 0x81, 0x81, 0x81, 0x81, 0x89, 0x01, 0x0a, 0x00, 0x1f, 0x17, 0x02, 0x02, 0x67, 0xa9, 0xe2,
    0x82, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82
};
const uint8_t warmJpeg[] = {
    0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01,
    0x00, 0x01, 0x00, 0x00, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x10, 0x0b, 0x0c, 0x0e, 0x0c, 0x0a, 0x10,
    0x0e, 0x0d, 0x0e, 0x12, 0x11, 0x10, 0x13, 0x18, 0x28, 0x1a, 0x18, 0x16, 0x16, 0x18, 0x31, 0x23,
    0x25, 0x1d, 0x28, 0x3a, 0x33, 0x3d, 0x3c, 0x39, 0x33, 0x38, 0x37, 0x40, 0x48, 0x5c, 0x4e, 0x40,
    0x44, 0x57, 0x45, 0x37, 0x38, 0x50, 0x6d, 0x51, 0x57, 0x5f, 0x62, 0x67, 0x68, 0x67, 0x3e, 0x4d,
    0x71, 0x79, 0x70, 0x64, 0x78, 0x5c, 0x65, 0x67, 0x63, 0xff, 0xdb, 0x00, 0x43, 0x01, 0x11, 0x12,
    0x12, 0x18, 0x15, 0x18, 0x2f, 0x1a, 0x1a, 0x2f, 0x63, 0x42, 0x38, 0x42, 0x63, 0x63, 0x63, 0x63,
    0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63,
    0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63,
    0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0xff, 0xc0,
    0x00, 0x11, 0x08, 0x00, 0x08, 0x00, 0x08, 0x03, 0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11,
    0x01, 0xff, 0xc4, 0x00, 0x15, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0xff, 0xc4, 0x00, 0x16, 0x10, 0x01, 0x01, 0x01,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14, 0x61,
    0xff, 0xc4, 0x00, 0x15, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x06, 0xff, 0xc4, 0x00, 0x18, 0x11, 0x00, 0x03, 0x01, 0x01,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x15, 0x51,
    0x52, 0xff, 0xda, 0x00, 0x0c, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3f, 0x00, 0x99,
    0xab, 0x40, 0x52, 0xcb, 0x5b, 0x91, 0x54, 0x58, 0xd3, 0xff, 0xd9
};
const char warmMesh[] =
    "xof 0303txt 0032\n"
    "Mesh m { 3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;; 1; 3;0,1,2;;\n"
    "  MeshNormals { 1; 0.0;0.0;-1.0;; 1; 3;0,0,0;; }\n"
    "  MeshTextureCoords { 3; 0.0;0.0;, 1.0;0.0;, 0.0;1.0;; }\n"
    "  MeshMaterialList { 1; 1; 0;; Material { 1.0;1.0;1.0;1.0;; 1.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; } }\n"
    "}\n";

void WarmUp() {
    if (!platformMeshDecoder || !platformImageDecoder) return;
    PlatformDecodeRequest request;
    request.largestTexture = 16;
    std::string why;
    {
        PlatformDecodeOutput out;
        platformImageDecoder(warmPng, sizeof warmPng, request, &out, &why);
    }
    {
        PlatformDecodeOutput out;
        platformImageDecoder(warmJpeg, sizeof warmJpeg, request, &out, &why);
    }
    {
        PlatformDecodeOutput out;
        platformMeshDecoder(reinterpret_cast<const uint8_t*>(warmMesh), sizeof warmMesh - 1,
                            request, &out, &why);
    }
    // An empty font request starts the font libraries (fontconfig reads its configuration).
    PlatformDecodeOutput out;
    if (platformFontDecoder) platformFontDecoder(nullptr, 0, request, &out, &why);
}

// The worker the broker keeps forked ahead: limited already, waiting on its own socket for the
// next request and its two descriptors.
struct Spare {
    pid_t pid = -1;
    int socket = -1;
    int messages = -1;
};

Spare spare;

void ForkSpare(int programSocket) {
    int pair[2], pipeFds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return;
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        close(pair[0]);
        close(pair[1]);
        return;
    }
    const pid_t broker = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        close(pair[0]);
        close(pipeFds[0]);
        // It must not be able to answer the program in the broker's place.
        close(programSocket);
        LimitWorker(pipeFds[1]);
        if (getppid() != broker) _exit(0);  // the broker died before the death signal was set
        BrokerRequest asked;
        int fds[2] = {-1, -1}, count = 0;
        if (!ReceiveWithFds(pair[1], &asked, sizeof asked, fds, &count) || count != 2) _exit(0);
        close(pair[1]);
        RunWorker(asked.request, fds[0], asked.fileSize, fds[1]);
    }
    close(pair[1]);
    close(pipeFds[1]);
    if (pid < 0) {
        close(pair[0]);
        close(pipeFds[0]);
        return;
    }
    spare = {pid, pair[0], pipeFds[0]};
}

void ReapWorker(pid_t pid) {
    if (pid <= 0) return;
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

void DropSpare() {
    kill(spare.pid, SIGKILL);
    while (waitpid(spare.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    close(spare.socket);
    close(spare.messages);
    spare = Spare();
}

// Hands the request to the spare worker, or forks a worker for it when there is none or the
// spare cannot take it.
WorkerOutcome RunRequest(const BrokerRequest& asked, const int* fds, int programSocket,
                         pid_t* exiting) {
    if (spare.pid > 0) {
        const double started = Now();
        if (SendWithFds(spare.socket, &asked, sizeof asked, fds, 2)) {
            Spare taken = spare;
            spare = Spare();
            close(taken.socket);
            return Supervise(taken.pid, taken.messages, started, fds[1], exiting);
        }
        DropSpare();
    }
    return RunOne(asked.request, fds[0], asked.fileSize, fds[1], programSocket, nullptr, exiting);
}

[[noreturn]] void RunBroker(int socket) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    signal(SIGPIPE, SIG_IGN);
    // Only its line to the program; its output, should a library print anything here, is no
    // one's.
    socket = PlatformSandboxBroker(socket);
    platformWhileDecoding = nullptr;  // the program's work, not the broker's
    WarmUp();
    PlatformFilterBroker();
    ForkSpare(socket);
    for (;;) {
        BrokerRequest asked;
        int fds[2] = {-1, -1}, count = 0;
        bool received = ReceiveWithFds(socket, &asked, sizeof asked, fds, &count);
        if (!received || count != 2) {
            for (int i = 0; i < count; ++i) close(fds[i]);
            if (!received) _exit(0);  // the program is gone
            continue;
        }
        pid_t exiting = -1;
        WorkerOutcome outcome = RunRequest(asked, fds, socket, &exiting);
        close(fds[0]);
        close(fds[1]);
        if (!SendWithFds(socket, &outcome, sizeof outcome, nullptr, 0)) _exit(0);
        // The next spare is forked while the program takes its answer.
        if (spare.pid < 0) ForkSpare(socket);
        ReapWorker(exiting);
    }
}

bool insideWhileDecoding = false;

// Runs the program's overlapping work at most once per file, and never inside itself.
void WhileDecoding(bool* done) {
    if (*done || !platformWhileDecoding || insideWhileDecoding) return;
    *done = true;
    insideWhileDecoding = true;
    platformWhileDecoding();
    insideWhileDecoding = false;
}

void WhileDecodingOnce() {
    bool done = false;
    WhileDecoding(&done);
}

WorkerOutcome AskBroker(const PlatformDecodeRequest& request, int fileFd, uint64_t fileSize,
                        int resultFd) {
    BrokerRequest asked = {request, fileSize};
    int fds[2] = {fileFd, resultFd};
    WorkerOutcome outcome;
    bool done = false;
    bool answered = true;
    if (SendWithFds(brokerSocket, &asked, sizeof asked, fds, 2)) {
        const double deadline = Now() + kAnswerSeconds;
        WhileDecoding(&done);
        int none[2], count = 0;
        answered = WaitReadable(brokerSocket, deadline);
        if (answered && ReceiveWithFds(brokerSocket, &outcome, sizeof outcome, none, &count))
            return outcome;
    }
    // Without its broker a process with decoders of its own forks the worker itself; the
    // program has none. A broker that did not answer in time is ended, and either way reaped.
    const pid_t gone = brokerPid;
    EndBroker();
    if (!HasDecoders()) {
        if (answered)
            snprintf(noBroker, sizeof noBroker,
                     "the asset decoder process has ended; start the program again");
        else
            snprintf(noBroker, sizeof noBroker,
                     "the asset decoder process (%d) did not answer within %d s; start the "
                     "program again",
                     static_cast<int>(gone), kAnswerSeconds);
        outcome = WorkerOutcome();
        outcome.end = kEndNoDecoder;
        return outcome;
    }
    return RunOne(request, fileFd, fileSize, resultFd, -1, done ? nullptr : WhileDecodingOnce);
}

// ---- The caller's side -----------------------------------------------------------------------

const char* KindOfFile(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISSOCK(mode)) return "a socket";
    return "not an ordinary file";
}

// The last line the worker printed, as one printable line of at most 160 characters.
std::string LastLine(const char* messages) {
    std::string text(messages);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    size_t start = text.find_last_of('\n');
    std::string line = start == std::string::npos ? text : text.substr(start + 1);
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '?';
    if (line.size() > 160) line = line.substr(0, 157) + "...";
    return line;
}

std::string SignalName(int sig) {
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGABRT: return "SIGABRT";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGKILL: return "SIGKILL";
    }
    return "signal " + std::to_string(sig);
}

// Turns the worker's end and its result into decoded bytes or one reason.
bool TakeResult(const WorkerOutcome& outcome, int resultFd, PlatformDecoded* decoded) {
    std::string said = LastLine(outcome.messages);
    std::string saidPart = said.empty() ? "" : " (it said: " + said + ")";
    switch (outcome.end) {
    case kEndNotStarted:
        PlatformSetFailure("%s", NoProcess(outcome.detail).c_str());
        return false;
    case kEndNoDecoder:
        PlatformSetFailure("%s", noBroker);
        return false;
    case kEndTimedOut:
        PlatformSetFailure("the file is damaged: decoding it took longer than %d s", kDecodeSeconds);
        return false;
    case kEndTooLarge:
        PlatformSetFailure("the file is damaged: decoding it needs more than 1 GB");
        return false;
    case kEndSignalled:
        if (outcome.detail == SIGSYS) {
            PlatformSetFailure("the file is damaged: the decoder tried something it may not "
                               "(its sandbox stopped it)");
        } else if (outcome.detail == SIGXCPU || outcome.detail == SIGKILL) {
            PlatformSetFailure("the file is damaged: decoding it took longer than %d s",
                               kDecodeSeconds);
        } else {
            PlatformSetFailure("the file is damaged: the decoder crashed (%s)%s",
                               SignalName(outcome.detail).c_str(), saidPart.c_str());
        }
        return false;
    }
    if (outcome.sanitizerError[0]) {
        std::string kind = outcome.sanitizerError;
        if (kind == "SEGV") kind = "SIGSEGV";
        if (kind == "BUS") kind = "SIGBUS";
        if (kind == "FPE") kind = "SIGFPE";
        if (kind == "ABRT") kind = "SIGABRT";
        PlatformSetFailure("the file is damaged: the decoder crashed (%s)", kind.c_str());
        return false;
    }
    if (outcome.detail == kExitMemory) {
        PlatformSetFailure("the file is damaged: decoding it needs more than 1 GB");
        return false;
    }
    if (outcome.detail != 0) {
        PlatformSetFailure("the file is damaged: the decoder failed (exit status %d)%s",
                           outcome.detail, saidPart.c_str());
        return false;
    }
    // Nothing is read from the record before no one can change it any more.
    if (!SealResult(resultFd)) {
        PlatformSetFailure("the file is damaged: the decoder's result was still open to change");
        return false;
    }
    ResultHead head = {};
    struct stat info;
    if (fstat(resultFd, &info) != 0 || !ReadAll(resultFd, &head, sizeof head, 0) ||
        head.magic != kResultMagic || head.reasonSize > 4096 ||
        head.payloadSize > kDecodedRecordLimit ||
        sizeof head + head.reasonSize + head.payloadSize > static_cast<uint64_t>(info.st_size)) {
        PlatformSetFailure("the file is damaged: the decoder gave no result%s", saidPart.c_str());
        return false;
    }
    if (!head.accepted) {
        std::string reason(head.reasonSize, '\0');
        if (!ReadAll(resultFd, reason.data(), reason.size(), sizeof head) || reason.empty())
            reason = "the file is damaged: the decoder refused it without saying why";
        if (!said.empty() && reason.find(said) == std::string::npos) reason += " (" + said + ")";
        PlatformSetFailure("%s", reason.c_str());
        return false;
    }
    size_t mappingSize = static_cast<size_t>(info.st_size);
    // Not populated: reading it faults it in in runs, which costs less, and sealed it cannot
    // shrink under the mapping.
    void* mapping = mmap(nullptr, mappingSize, PROT_READ, MAP_PRIVATE, resultFd, 0);
    if (mapping == MAP_FAILED) {
        PlatformSetFailure("the decoded data cannot be mapped (%s)", strerror(errno));
        return false;
    }
    decoded->mapping = mapping;
    decoded->mappingSize = mappingSize;
    decoded->data = static_cast<const uint8_t*>(mapping) + sizeof head + head.reasonSize;
    decoded->size = static_cast<size_t>(head.payloadSize);
    return true;
}

}  // namespace

PlatformDecoder platformDecoderOverride = nullptr;
PlatformDecoder platformMeshDecoder = nullptr;
PlatformDecoder platformImageDecoder = nullptr;
PlatformDecoder platformFontDecoder = nullptr;
void (*platformFontPrepare)(const uint8_t* bytes, size_t size) = nullptr;
void (*platformWhileDecoding)() = nullptr;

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

void PlatformStartDecoderBroker(const char* decoderPath) {
    if (brokerSocket >= 0) return;
    std::string path;
    if (!platformMeshDecoder) {
        path = decoderPath ? decoderPath : BesideExecutable("spaceflight-decoder");
        if (access(path.c_str(), X_OK) != 0) {
            const bool built = access(BesideExecutable("../CMakeCache.txt").c_str(), F_OK) == 0;
            snprintf(noBroker, sizeof noBroker, "the asset decoder %s cannot be run (%s); %s",
                     path.c_str(), strerror(errno),
                     built ? "build again (cmake --build)"
                           : "reinstall the package (apt-get install --reinstall spaceflight)");
            return;
        }
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        snprintf(noBroker, sizeof noBroker, "%s", NoProcess(errno).c_str());
        return;
    }
    pid_t pid = fork();
    if (pid < 0) {
        snprintf(noBroker, sizeof noBroker, "%s", NoProcess(errno).c_str());
        close(pair[0]);
        close(pair[1]);
        return;
    }
    if (pid == 0) {
        close(pair[0]);
        if (path.empty()) RunBroker(pair[1]);
        // The decoder process gets its end of the line under the descriptor its argument names.
        fcntl(pair[1], F_SETFD, 0);
        char descriptor[16];
        snprintf(descriptor, sizeof descriptor, "%d", pair[1]);
        char* const arguments[] = {const_cast<char*>("spaceflight-decoder"), descriptor, nullptr};
        execv(path.c_str(), arguments);
        _exit(127);
    }
    close(pair[1]);
    brokerSocket = pair[0];
    brokerPid = pid;
}

void PlatformRunDecoderBroker(int socket) { RunBroker(socket); }

// Decodes what fileFd holds (fileSize bytes) in a worker.
static bool DecodeOpenFile(int fileFd, uint64_t fileSize, const PlatformDecodeRequest& request,
                           PlatformDecoded* decoded) {
    int resultFd = memfd_create("decoded", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (resultFd < 0) {
        if (IsNoDescriptorLeft(errno))
            PlatformSetFailure("%s", NoDescriptorLeft(errno).c_str());
        else
            PlatformSetFailure("no memory for the decoded data (%s)", strerror(errno));
        return false;
    }
    // Inside the program's overlapping work the broker's line still waits for an answer: a
    // decode from there forks its worker directly.
    WorkerOutcome outcome;
    if (brokerSocket >= 0 && !insideWhileDecoding)
        outcome = AskBroker(request, fileFd, fileSize, resultFd);
    else if (HasDecoders())
        outcome = RunOne(request, fileFd, fileSize, resultFd, brokerSocket, WhileDecodingOnce);
    else
        outcome.end = kEndNoDecoder;
    bool taken = TakeResult(outcome, resultFd, decoded);
    close(resultFd);
    return taken;
}

bool PlatformDecodeFile(const char* fileName, const PlatformDecodeRequest& request,
                        PlatformDecoded* decoded) {
    *decoded = PlatformDecoded();
    // Non-blocking, so that a pipe in the file's place does not wait for a writer.
    int fileFd = open(fileName, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fileFd < 0) {
        const int error = errno;
        if (IsNoDescriptorLeft(error))
            PlatformSetFailure("%s", NoDescriptorLeft(error).c_str());
        else
            PlatformSetFailure("%s%s", strerror(error), MissingAssetAdvice(fileName, error));
        return false;
    }
    struct stat info;
    if (fstat(fileFd, &info) != 0) {
        PlatformSetFailure("%s", strerror(errno));
        close(fileFd);
        return false;
    }
    const char* refusal = nullptr;
    char sizeText[96];
    if (!S_ISREG(info.st_mode)) {
        snprintf(sizeText, sizeof sizeText, "it is %s, not a file", KindOfFile(info.st_mode));
        refusal = sizeText;
    } else if (info.st_size == 0) {
        refusal = "the file is empty";
    } else if (static_cast<uint64_t>(info.st_size) > kFileBytesLimit) {
        snprintf(sizeText, sizeof sizeText, "the file is %lld MB, more than the 256 MB an asset may take",
                 static_cast<long long>(info.st_size >> 20));
        refusal = sizeText;
    }
    if (refusal) {
        PlatformSetFailure("%s", refusal);
        close(fileFd);
        return false;
    }
    bool taken = DecodeOpenFile(fileFd, static_cast<uint64_t>(info.st_size), request, decoded);
    close(fileFd);
    return taken;
}

bool PlatformDecodeBytes(const void* bytes, size_t size, const PlatformDecodeRequest& request,
                         PlatformDecoded* decoded) {
    *decoded = PlatformDecoded();
    int fileFd = memfd_create("request", MFD_CLOEXEC);
    if (fileFd < 0 && IsNoDescriptorLeft(errno)) {
        PlatformSetFailure("%s", NoDescriptorLeft(errno).c_str());
        return false;
    }
    if (fileFd < 0 || !WriteAll(fileFd, bytes, size, 0)) {
        PlatformSetFailure("no memory for the request (%s)", strerror(errno));
        if (fileFd >= 0) close(fileFd);
        return false;
    }
    bool taken = DecodeOpenFile(fileFd, size, request, decoded);
    close(fileFd);
    return taken;
}

void PlatformReleaseDecoded(PlatformDecoded* decoded) {
    if (decoded->mapping) munmap(decoded->mapping, decoded->mappingSize);
    *decoded = PlatformDecoded();
}
