// The broker of the guarded decoding. See decode/broker.h.
#include "platform/decode/broker.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/decode/sandbox.h"
#include "platform/decode/wire.h"
#include "platform/decode/worker.h"

using namespace decode;

namespace {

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
    pid_t pid = ForkWorker();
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

// What the broker may read once its file rules close: the folders of the faces a font worker
// reads (the program hands it every other file it decodes).
std::vector<std::string> Readable() {
    std::vector<std::string> folders;
    if (platformFontFolders) platformFontFolders(&folders);
    return folders;
}

// A broker without its sandbox decodes nothing: it answers every request with why.
[[noreturn]] void RefuseEveryRequest(int socket, const char* part, int error) {
    WorkerOutcome outcome;
    outcome.end = kEndNoSandbox;
    outcome.detail = error;
    snprintf(outcome.messages, sizeof outcome.messages, "%s", part);
    for (;;) {
        BrokerRequest asked;
        int fds[2] = {-1, -1}, count = 0;
        bool received = ReceiveWithFds(socket, &asked, sizeof asked, fds, &count);
        for (int i = 0; i < count; ++i) close(fds[i]);
        if (!received) _exit(0);
        if (!SendWithFds(socket, &outcome, sizeof outcome, nullptr, 0)) _exit(0);
    }
}

[[noreturn]] void RunBroker(int socket) {
    // First of all a session of its own, then only its line to the program; its output, should
    // a library print anything here, is no one's. Its filters close once the libraries are warm.
    socket = PlatformSandboxBroker(socket);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    signal(SIGPIPE, SIG_IGN);
    WarmUp();
    WatchOwnAddressSpace();
    if (const char* part = PlatformFilterBroker(Readable())) RefuseEveryRequest(socket, part, errno);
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

}  // namespace

void PlatformRunDecoderBroker(int socket) { RunBroker(socket); }
