// The caller's side of the guarded decoding: a file or the caller's bytes to the broker (or to a
// worker of its own), and the worker's outcome and result back as decoded bytes or one reason.
// See decode/client.h.
#include "platform/decode/client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/decode/broker.h"
#include "platform/decode/limits.h"
#include "platform/decode/worker.h"
#include "platform/failure/failure.h"

using namespace decode;

namespace {

int brokerSocket = -1;
pid_t brokerPid = -1;  // the program's decoder process, when this process forked it
// The program's decoder process: the file it runs from, and once it was ended for want of work
// (to be started again by the next decode), its process until reaped.
std::string decoderFile;
bool decoderEnded = false;
pid_t endingDecoder = -1;
// Why the program has no broker, when it could not start its decoder process.
char noBroker[512] = "the asset decoder is not running; reinstall the program";

// The fewest open files the program starts with: the 16 it needs at once (the display, the
// driver, its decoder's line, a file and its result) besides its standard three.
constexpr rlim_t kFewestOpenFiles = 16 + 3;

// Why no descriptor could be made: this process's own limit, or the system's.
std::string NoDescriptorLeft(int error) {
    if (error == ENFILE) return "the system's limit of open files is reached; end some programs";
    rlimit limit = {};
    getrlimit(RLIMIT_NOFILE, &limit);
    const std::string count = std::to_string(static_cast<unsigned long long>(limit.rlim_cur));
    // Below what the program needs for itself, no shell's open files are to blame.
    if (limit.rlim_cur < kFewestOpenFiles)
        return "the program may have only " + count + " open files (ulimit -n " + count +
               "), too few for it; raise the limit (ulimit -n 1024) before starting it";
    return "all " + count + " open files the program may have are in use (ulimit -n); start it "
           "from a shell that does not hand it open files";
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

// Ends the program's decoder process, if this process forked one, and reaps it: no zombie.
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

// Whether this program runs from a build's run folder (a CMakeCache.txt one folder up), where
// the build writes the assets, rather than from an installation.
bool RunsFromABuild() { return access(BesideExecutable("../CMakeCache.txt").c_str(), F_OK) == 0; }

// What to do about an asset file that is not there: in a build, build again; an installed
// program finds its assets through the links its launcher makes, so a link to nothing means a
// broken installation and no file at all a program started without its launcher.
const char* MissingAssetAdvice(const char* fileName, int error) {
    if (error != ENOENT && error != ENOTDIR) return "";
    if (RunsFromABuild())
        return " (the build writes the assets into its run folder: run the program there, or "
               "build again)";
    struct stat link;
    if (lstat(fileName, &link) == 0 && S_ISLNK(link.st_mode))
        return "; reinstall the package (apt-get install --reinstall spaceflight)";
    return " (start the game with the spaceflight command, which runs it among its assets)";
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

int NewResultMemory() { return memfd_create("decoded", MFD_CLOEXEC | MFD_ALLOW_SEALING); }

// A worker the caller forks itself, once the caller's passing threads have ended.
WorkerOutcome RunOwnWorker(const PlatformDecodeRequest& request, int fileFd, uint64_t fileSize,
                           int resultFd, int notInWorker, void (*whileWaiting)()) {
    if (platformBeforeWorkerFork) platformBeforeWorkerFork();
    return RunOne(request, fileFd, fileSize, resultFd, notInWorker, whileWaiting);
}

// Whether the broker's last answer was not one a broker gives.
bool brokerGarbled = false;

// The broker's answer, checked before anything in it is used; any descriptors that came along
// are closed.
bool ReceiveAnswer(WorkerOutcome* outcome) {
    int fds[2] = {-1, -1}, count = 0;
    const bool received = ReceiveWithFds(brokerSocket, outcome, sizeof *outcome, fds, &count);
    for (int i = 0; i < count; ++i) close(fds[i]);
    brokerGarbled = received && !decode::AnswerIsSound(outcome, count);
    return received && !brokerGarbled;
}

// The broker's worker decodes into *resultFd. A worker of the caller's own gets new memory: a
// worker of the broker's may have written into that one, and may not be quite gone.
WorkerOutcome AskBroker(const PlatformDecodeRequest& request, int fileFd, uint64_t fileSize,
                        int* resultFd) {
    BrokerRequest asked = {request, fileSize};
    int fds[2] = {fileFd, *resultFd};
    WorkerOutcome outcome;
    bool done = false;
    bool answered = true;
    if (SendWithFds(brokerSocket, &asked, sizeof asked, fds, 2)) {
        const double deadline = Now() + kAnswerSeconds;
        WhileDecoding(&done);
        answered = WaitReadable(brokerSocket, deadline);
        if (answered && ReceiveAnswer(&outcome)) return outcome;
    }
    // Without its broker a process with decoders of its own forks the worker itself; the
    // program has none. A broker that did not answer in time is ended, and either way reaped.
    const pid_t gone = brokerPid;
    EndBroker();
    if (!HasDecoders()) {
        if (answered && brokerGarbled)
            snprintf(noBroker, sizeof noBroker,
                     "the asset decoder process gave a broken answer; start the program again");
        else if (answered)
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
    close(*resultFd);
    *resultFd = NewResultMemory();
    if (*resultFd < 0) {
        outcome = WorkerOutcome();
        outcome.detail = errno;  // named as a decoder that cannot start
        return outcome;
    }
    return RunOwnWorker(request, fileFd, fileSize, *resultFd, -1, done ? nullptr : WhileDecodingOnce);
}

const char* KindOfFile(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISSOCK(mode)) return "a socket";
    return "not an ordinary file";
}

// Text from a decoding process as one printable line of at most `longest` characters: every
// byte that is not printable ASCII (a line break, a terminal's escape) becomes '?'.
std::string PrintableLine(std::string line, size_t longest) {
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '?';
    if (line.size() > longest) line = line.substr(0, longest - 3) + "...";
    return line;
}

// The last line the worker printed, as one printable line of at most 160 characters.
std::string LastLine(const char* messages) {
    std::string text(messages);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    size_t start = text.find_last_of('\n');
    return PrintableLine(start == std::string::npos ? text : text.substr(start + 1), 160);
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

// What the worker said, as the end of a reason: "" when it said nothing.
std::string SaidPart(const std::string& said) {
    return said.empty() ? "" : " (it said: " + said + ")";
}

// The reason a worker's end gives, when it gives one (then false): what ends a decode before
// its record is read. `said` is the worker's last line.
bool EndAllowsRecord(const WorkerOutcome& outcome, const std::string& said) {
    const std::string saidPart = SaidPart(said);
    switch (outcome.end) {
    case kEndNotStarted:
        PlatformSetFailure("%s", NoProcess(outcome.detail).c_str());
        return false;
    case kEndNoDecoder:
        PlatformSetFailure("%s", noBroker);
        return false;
    case kEndNoSandbox:
        PlatformSetFailure("the asset decoder cannot set up its sandbox (%s: %s) and decodes "
                           "nothing without it; run the game on a Linux kernel with seccomp "
                           "filters (3.17 or later)",
                           said.c_str(), strerror(outcome.detail));
        return false;
    case kEndTimedOut:
        PlatformSetFailure("the file is damaged: decoding it took longer than %d s", kDecodeSeconds);
        return false;
    case kEndTooLarge:
        PlatformSetFailure("the file is damaged: decoding it needs more than 1 GB");
        return false;
    case kEndSignalled:
        // A sanitizer's report that the filter cut short: the fault it names is the reason.
        if (outcome.detail == SIGSYS && outcome.sanitizerError[0]) break;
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
        std::string kind = PrintableLine(outcome.sanitizerError, 32);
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
    return true;
}

// The worker's record in resultFd, sealed first, into decoded bytes or one reason: its head
// checked against its size, a refusal's reason as one printable line.
bool TakeRecord(int resultFd, const std::string& said, PlatformDecoded* decoded) {
    // Nothing is read from the record before no one can change it any more.
    if (!SealResult(resultFd)) {
        PlatformSetFailure("the file is damaged: the decoder's result was still open to change");
        return false;
    }
    ResultHead head = {};
    struct stat info;
    const bool headSound = fstat(resultFd, &info) == 0 &&
                           ReadAll(resultFd, &head, sizeof head, 0) &&
                           head.magic == kResultMagic && head.reasonSize <= kReasonBytesLimit &&
                           head.payloadSize <= kDecodedRecordLimit;
    const uint64_t recordSize = sizeof head + head.reasonSize + head.payloadSize;
    if (!headSound || recordSize > static_cast<uint64_t>(info.st_size)) {
        PlatformSetFailure("the file is damaged: the decoder gave no result%s",
                           SaidPart(said).c_str());
        return false;
    }
    if (!head.accepted) {
        std::string reason(head.reasonSize, '\0');
        if (!ReadAll(resultFd, reason.data(), reason.size(), sizeof head) || reason.empty())
            reason = "the file is damaged: the decoder refused it without saying why";
        reason = PrintableLine(reason, kReasonLineLimit);
        if (!said.empty() && reason.find(said) == std::string::npos) reason += " (" + said + ")";
        PlatformSetFailure("%s", reason.c_str());
        return false;
    }
    // Only the record: a memfd made longer than what its head says is not mapped whole.
    const size_t mappingSize = static_cast<size_t>(recordSize);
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

namespace decode {

bool AnswerIsSound(WorkerOutcome* outcome, int descriptors) {
    outcome->messages[sizeof outcome->messages - 1] = 0;
    outcome->sanitizerError[sizeof outcome->sanitizerError - 1] = 0;
    return descriptors == 0 && outcome->end >= kEndExited && outcome->end <= kEndNoSandbox &&
           outcome->end != kEndNoDecoder;
}

bool TakeResult(const WorkerOutcome& outcome, int resultFd, PlatformDecoded* decoded) {
    const std::string said = LastLine(outcome.messages);
    return EndAllowsRecord(outcome, said) && TakeRecord(resultFd, said, decoded);
}

}  // namespace decode

void (*platformWhileDecoding)() = nullptr;
void (*platformBeforeWorkerFork)() = nullptr;

void PlatformStartDecoderBroker(const char* decoderPath) {
    if (brokerSocket >= 0) return;
    std::string path;
    if (!platformMeshDecoder) {
        path = decoderPath ? decoderPath : BesideExecutable("spaceflight-decoder");
        struct stat info;
        const char* why = nullptr;
        if (stat(path.c_str(), &info) != 0 || access(path.c_str(), X_OK) != 0)
            why = strerror(errno);  // before anything else can change errno
        else if (!S_ISREG(info.st_mode))
            why = S_ISDIR(info.st_mode) ? "it is a directory" : "it is not a file";
        if (why) {
            snprintf(noBroker, sizeof noBroker, "the asset decoder %s cannot be run (%s); %s",
                     path.c_str(), why,
                     RunsFromABuild()
                         ? "build again (cmake --build)"
                         : "reinstall the package (apt-get install --reinstall spaceflight)");
            return;
        }
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        snprintf(noBroker, sizeof noBroker, "%s", NoProcess(errno).c_str());
        return;
    }
    // Written before the fork: a second start comes from a process with threads, whose child
    // may call nothing but what is safe in a signal handler until it runs the decoder.
    char descriptor[16];
    snprintf(descriptor, sizeof descriptor, "%d", pair[1]);
    char* const arguments[] = {const_cast<char*>("spaceflight-decoder"), descriptor, nullptr};
    pid_t pid = fork();
    if (pid < 0) {
        snprintf(noBroker, sizeof noBroker, "%s", NoProcess(errno).c_str());
        close(pair[0]);
        close(pair[1]);
        return;
    }
    if (pid == 0) {
        close(pair[0]);
        if (path.empty()) {
            platformWhileDecoding = nullptr;  // the program's work, not the broker's
            PlatformRunDecoderBroker(pair[1]);
        }
        // Whatever runs under the decoder's name ends with the program, even before it starts.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The decoder process gets its end of the line under the descriptor its argument names.
        fcntl(pair[1], F_SETFD, 0);
        execv(path.c_str(), arguments);
        _exit(127);
    }
    close(pair[1]);
    brokerSocket = pair[0];
    brokerPid = pid;
    if (!path.empty()) decoderFile = path;
}

void PlatformEndIdleDecoder() {
    if (endingDecoder > 0 && waitpid(endingDecoder, nullptr, WNOHANG) != 0) endingDecoder = -1;
    if (brokerSocket < 0 || decoderFile.empty() || insideWhileDecoding) return;
    // Its end of the line closed, it ends, and its spare worker with it; it is reaped at a
    // later call, not waited for here.
    close(brokerSocket);
    brokerSocket = -1;
    decoderEnded = true;
    endingDecoder = brokerPid;
    brokerPid = -1;
    if (endingDecoder > 0 && waitpid(endingDecoder, nullptr, WNOHANG) != 0) endingDecoder = -1;
}

// Decodes what fileFd holds (fileSize bytes) in a worker.
static bool DecodeOpenFile(int fileFd, uint64_t fileSize, const PlatformDecodeRequest& request,
                           PlatformDecoded* decoded) {
    int resultFd = NewResultMemory();
    if (resultFd < 0) {
        if (IsNoDescriptorLeft(errno))
            PlatformSetFailure("%s", NoDescriptorLeft(errno).c_str());
        else
            PlatformSetFailure("no memory for the decoded data (%s)", strerror(errno));
        return false;
    }
    if (brokerSocket < 0 && decoderEnded) {
        decoderEnded = false;
        PlatformStartDecoderBroker(decoderFile.c_str());
    }
    // Inside the program's overlapping work the broker's line still waits for an answer: a
    // decode from there forks its worker directly.
    WorkerOutcome outcome;
    if (brokerSocket >= 0 && !insideWhileDecoding)
        outcome = AskBroker(request, fileFd, fileSize, &resultFd);
    else if (HasDecoders())
        outcome = RunOwnWorker(request, fileFd, fileSize, resultFd, brokerSocket, WhileDecodingOnce);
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
