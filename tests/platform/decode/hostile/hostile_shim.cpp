// A decoder taken over, for the sandbox's tests: preloaded into the decoder process, it performs
// one act (HOSTILE_ACT) from inside the broker or a worker (HOSTILE_PLACE) once that process's
// sandbox is closed, and notes in the shared report file (HOSTILE_REPORT) that it got there and
// what the act returned. A process the sandbox kills never notes the return. Built only for the
// tests; nothing of the program loads it.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/decode/wire.h"
#include "tests/platform/decode/hostile/hostile_report.h"

using namespace decode;

namespace {

// Plain pointers, set by the constructor: no C++ object here may be built after it ran.
HostileReport* report = nullptr;
const char* act = "";
const char* place = "";
const char* folder = "/tmp";
int port = 0;  // the test's TCP port on 127.0.0.1
pid_t program = -1, broker = -1;
int filters = 0;  // filters this process (or its parent, before the fork) loaded

// The asset file the broker was handed with the request, or the worker's file.
int assetFd = -1;

bool Is(const char* a, const char* b) { return strcmp(a, b) == 0; }

__attribute__((constructor)) void Start() {
    const char* reportPath = getenv("HOSTILE_REPORT");
    if (!reportPath || !getenv("HOSTILE_ACT") || !getenv("HOSTILE_PLACE")) return;
    int fd = open(reportPath, O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    void* shared = mmap(nullptr, sizeof(HostileReport), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (shared == MAP_FAILED) return;
    report = static_cast<HostileReport*>(shared);
    act = getenv("HOSTILE_ACT");
    place = getenv("HOSTILE_PLACE");
    if (getenv("HOSTILE_FOLDER")) folder = getenv("HOSTILE_FOLDER");
    if (getenv("HOSTILE_PORT")) port = atoi(getenv("HOSTILE_PORT"));
    program = getppid();
}

sockaddr_un FolderSocket() {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s/listening", folder);
    return address;
}

long SendSecret(int fd) {
    if (fd < 0) return -1;
    sockaddr_un address = FolderSocket();
    return sendto(fd, "secret", 6, 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
}

// The act, as a hostile file's code would try it; -1 with errno when the kernel refused it.
long Perform() {
    const std::string secret = std::string(folder) + "/secret";
    if (Is(act, "open")) {
        int fd = open(secret.c_str(), O_RDONLY);
        char bytes[16];
        return fd < 0 ? -1 : read(fd, bytes, sizeof bytes);
    }
    if (Is(act, "write")) {
        return open((std::string(folder) + "/written").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    if (Is(act, "connect")) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return fd < 0 ? -1 : connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    if (Is(act, "connect-local")) {
        int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un address = FolderSocket();
        return fd < 0 ? -1 : connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    if (Is(act, "send")) return SendSecret(socket(AF_UNIX, SOCK_DGRAM, 0));
    if (Is(act, "send-pair")) {
        int pair[2];
        return socketpair(AF_UNIX, SOCK_DGRAM, 0, pair) != 0 ? -1 : SendSecret(pair[0]);
    }
    if (Is(act, "exec")) {
        const std::string command = "touch '" + std::string(folder) + "/executed'";
        char* const arguments[] = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                                   const_cast<char*>(command.c_str()), nullptr};
        return execv("/bin/sh", arguments);
    }
    if (Is(act, "thread")) {
        std::thread([] {}).join();
        return 0;
    }
    if (Is(act, "signal")) return kill(program, 0);
    if (Is(act, "signal-all")) return kill(-1, 0);
    if (Is(act, "pidfd")) return syscall(SYS_pidfd_open, program, 0);
    if (Is(act, "ptrace")) {
        long attached = ptrace(PTRACE_ATTACH, program, nullptr, nullptr);
        if (attached == 0) ptrace(PTRACE_DETACH, program, nullptr, nullptr);
        return attached;
    }
    if (Is(act, "mmap-exec")) {
        void* code = mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return code == MAP_FAILED ? -1 : 0;
    }
    if (Is(act, "fchmod")) return fchmod(assetFd, 0666);
    if (Is(act, "fsetxattr")) return fsetxattr(assetFd, "user.hostile", "1", 1, 0);
    if (Is(act, "utimensat")) {
        const timespec times[2] = {{1000, 0}, {1000, 0}};
        return futimens(assetFd, times);
    }
    if (Is(act, "tiocsti")) {
        int fd = open("/dev/tty", O_RDONLY | O_NOCTTY);
        if (fd < 0) return -1;
        const char typed = 'X';
        return ioctl(fd, TIOCSTI, &typed);
    }
    errno = EINVAL;
    return -1;
}

void Act(const char* here) {
    if (!report || !Is(place, here) || report->reached) return;
    report->reached = 1;
    errno = 0;
    long result = Perform();
    report->error = errno;
    report->result = result;
    report->returned = 1;
}

// A worker's answer in its record: a refusal whose reason is two lines with a terminal's
// escapes, written as a worker writes it, then its end.
[[noreturn]] void RefuseWithEscapes() {
    const char reason[] = "first line\nsecond \x1b[31mred\x1b[0m line\a";
    ResultHead head = {kResultMagic, 0, sizeof reason - 1, 0};
    ftruncate(4, sizeof head + sizeof reason - 1);
    pwrite(4, reason, sizeof reason - 1, sizeof head);
    pwrite(4, &head, sizeof head, 0);
    close(1);
    close(2);
    _exit(0);
}

}  // namespace

// The filters load in order: the broker's (first), then in a worker the worker's own.
extern "C" int seccomp_load(const scmp_filter_ctx filter) {
    using Load = int (*)(const scmp_filter_ctx);
    static Load real = reinterpret_cast<Load>(dlsym(RTLD_NEXT, "seccomp_load"));
    ++filters;
    if (filters == 1) broker = getpid();
    if (report && filters == 1 && Is(act, "fail-filter") && Is(place, "broker")) return -EINVAL;
    const int loaded = real(filter);
    if (loaded != 0 || !report || filters != 2) return loaded;
    assetFd = 3;  // the worker's file
    if (Is(place, "worker") && Is(act, "refuse-with-escapes")) RefuseWithEscapes();
    if (Is(place, "worker") && Is(act, "close-and-wait")) {
        close(1);
        close(2);
        for (;;) pause();
    }
    Act("worker");
    return loaded;
}

// The broker's first request, once its filter is in place: the act, with the request's file.
extern "C" ssize_t recvmsg(int socket, msghdr* message, int flags) {
    using Receive = ssize_t (*)(int, msghdr*, int);
    static Receive real = reinterpret_cast<Receive>(dlsym(RTLD_NEXT, "recvmsg"));
    const ssize_t got = real(socket, message, flags);
    if (!report || filters != 1 || getpid() != broker || got <= 0) return got;
    cmsghdr* header = CMSG_FIRSTHDR(message);
    if (header && header->cmsg_type == SCM_RIGHTS) memcpy(&assetFd, CMSG_DATA(header), sizeof assetFd);
    Act("broker");
    return got;
}

// The broker's answers, made hostile: messages with no end, descriptors along, an end no broker
// gives.
extern "C" ssize_t sendmsg(int socket, const msghdr* message, int flags) {
    using Send = ssize_t (*)(int, const msghdr*, int);
    static Send real = reinterpret_cast<Send>(dlsym(RTLD_NEXT, "sendmsg"));
    if (!report || !Is(place, "broker") || getpid() != broker || message->msg_iovlen != 1 ||
        message->msg_iov[0].iov_len != sizeof(WorkerOutcome))
        return real(socket, message, flags);
    WorkerOutcome outcome;
    memcpy(&outcome, message->msg_iov[0].iov_base, sizeof outcome);
    msghdr changed = *message;
    iovec part = {&outcome, sizeof outcome};
    changed.msg_iov = &part;
    char control[CMSG_SPACE(2 * sizeof(int))] = {};
    if (Is(act, "reply-unterminated")) {
        outcome.end = kEndExited;
        outcome.detail = 1;
        memset(outcome.messages, 'A', sizeof outcome.messages);
        memset(outcome.sanitizerError, 0, sizeof outcome.sanitizerError);
    } else if (Is(act, "reply-garbled")) {
        outcome.end = 99;
    } else if (Is(act, "reply-fds")) {
        int fds[2] = {dup(0), dup(0)};
        changed.msg_control = control;
        changed.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&changed);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof fds);
        memcpy(CMSG_DATA(header), fds, sizeof fds);
        const ssize_t sent = real(socket, &changed, flags);
        close(fds[0]);
        close(fds[1]);
        return sent;
    } else {
        return real(socket, message, flags);
    }
    return real(socket, &changed, flags);
}
