// The sandbox of the broker and its workers: descriptors, namespaces, file rules, system-call
// filters. See sandbox.h.
#include "platform/decode/sandbox.h"

#include <fcntl.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
#define SANDBOX_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define SANDBOX_UNDER_SANITIZER 1
#endif
#endif
#ifdef SANDBOX_UNDER_SANITIZER
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

// Closes every descriptor from `from` to `to` (inclusive); without close_range (kernels before
// 5.9), one by one up to the descriptor limit.
void CloseRange(unsigned from, unsigned to) {
    if (from > to) return;
    if (close_range(from, to, 0) == 0) return;
    rlimit limit = {};
    getrlimit(RLIMIT_NOFILE, &limit);
    unsigned last = limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 1u << 20
                        ? 1u << 20
                        : static_cast<unsigned>(limit.rlim_cur);
    for (unsigned fd = from; fd <= to && fd < last; ++fd) close(static_cast<int>(fd));
}

void OnDevNull(int fd, int flags) {
    int quiet = open("/dev/null", flags | O_CLOEXEC);
    if (quiet < 0) return;
    if (quiet != fd) {
        dup2(quiet, fd);
        close(quiet);
    }
}

bool WriteText(const char* path, const char* text) {
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool written = write(fd, text, strlen(text)) == static_cast<ssize_t>(strlen(text));
    return close(fd) == 0 && written;
}

// A user namespace (this user mapped to itself) with a network namespace of its own: the
// broker and its workers see no network interface but loopback, which is down. Where the
// kernel refuses them the broker goes on without: its filters do not depend on them.
void EnterNamespaces() {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return;
    char map[64];
    snprintf(map, sizeof map, "%u %u 1\n", static_cast<unsigned>(uid), static_cast<unsigned>(uid));
    if (!WriteText("/proc/self/setgroups", "deny") || !WriteText("/proc/self/uid_map", map)) return;
    snprintf(map, sizeof map, "%u %u 1\n", static_cast<unsigned>(gid), static_cast<unsigned>(gid));
    WriteText("/proc/self/gid_map", map);
}

// ---- File rules (Landlock) -------------------------------------------------------------------

// The kernel's interface, as far as the broker uses it; the system's header may be older than
// the kernel.
struct RulesetAttributes {
    uint64_t handledFiles;
    uint64_t handledNetwork;  // from version 4
    uint64_t scoped;          // from version 6
};
struct BeneathRule {
    uint64_t allowed;
    int32_t parent;
} __attribute__((packed));
constexpr uint32_t kRulesetVersion = 1u << 0;
constexpr int kRulePathBeneath = 1;
constexpr uint64_t kReadFile = 1ull << 2;
constexpr uint64_t kScopeAbstractSockets = 1ull << 0, kScopeSignals = 1ull << 1;

// Every file right the kernel's version `abi` knows: execute, write, read, list, remove, make
// (1 to 13), refer (2), truncate (3), device ioctl (5).
uint64_t FileRights(long abi) {
    int bits = abi >= 5 ? 16 : abi >= 3 ? 15 : abi >= 2 ? 14 : 13;
    return (1ull << bits) - 1;
}

// Reads only of files beneath `readable`; no signal and no abstract socket outside the
// broker's own processes; no TCP. False (errno set) when the kernel has the rules and refuses
// them; where it has none, true: the system-call filter still holds.
bool RestrictFiles(const std::vector<std::string>& readable) {
    const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, kRulesetVersion);
    if (abi < 1) return errno == ENOSYS || errno == EOPNOTSUPP;
    RulesetAttributes attributes = {FileRights(abi), abi >= 4 ? 3ull : 0,
                                    abi >= 6 ? kScopeAbstractSockets | kScopeSignals : 0};
    const size_t size = abi >= 6 ? sizeof attributes : abi >= 4 ? 2 * sizeof(uint64_t)
                                                                : sizeof(uint64_t);
    const int ruleset = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attributes, size, 0));
    if (ruleset < 0) return false;
    for (const std::string& path : readable) {
        BeneathRule rule = {kReadFile, open(path.c_str(), O_PATH | O_CLOEXEC)};
        if (rule.parent < 0) continue;  // a folder that is not there holds nothing to read
        const long added = syscall(SYS_landlock_add_rule, ruleset, kRulePathBeneath, &rule, 0);
        const int error = errno;
        close(rule.parent);
        if (added != 0) {
            close(ruleset);
            errno = error;
            return false;
        }
    }
    const bool restricted = syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
    const int error = errno;
    close(ruleset);
    errno = error;
    return restricted;
}

// ---- System-call filters ---------------------------------------------------------------------

int Add(scmp_filter_ctx filter, uint32_t action, int call) {
    return seccomp_rule_add(filter, action, call, 0);
}

template <typename... Compare>
int AddIf(scmp_filter_ctx filter, uint32_t action, int call, Compare... compare) {
    return seccomp_rule_add(filter, action, call, sizeof...(compare), compare...);
}

// Memory, never executable; time, and what the C and C++ runtimes ask of the kernel for
// themselves. Non-zero when a rule could not be added.
int AllowMemoryAndRuntime(scmp_filter_ctx filter) {
    const uint32_t allow = SCMP_ACT_ALLOW;
    int failed = 0;
    for (int call : {SCMP_SYS(mmap), SCMP_SYS(mprotect)})
        failed |= AddIf(filter, allow, call, SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
    for (int call : {SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(brk), SCMP_SYS(madvise),
                     SCMP_SYS(futex)})
        failed |= Add(filter, allow, call);
    for (int call : {SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres), SCMP_SYS(gettimeofday),
                     SCMP_SYS(time), SCMP_SYS(nanosleep), SCMP_SYS(clock_nanosleep),
                     SCMP_SYS(pause),
                     SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(getrandom),
                     SCMP_SYS(sysinfo), SCMP_SYS(sched_yield), SCMP_SYS(getrusage),
                     SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigreturn),
                     SCMP_SYS(sigaltstack), SCMP_SYS(restart_syscall), SCMP_SYS(exit),
                     SCMP_SYS(exit_group)})
        failed |= Add(filter, allow, call);
    return failed;
}

// Its messages (stdout and stderr), and the size, position and end of descriptors it has.
int AllowMessagesAndDescriptors(scmp_filter_ctx filter) {
    const uint32_t allow = SCMP_ACT_ALLOW;
    int failed = 0;
    for (int call : {SCMP_SYS(write), SCMP_SYS(writev)})
        for (int fd : {STDOUT_FILENO, STDERR_FILENO})
            failed |= AddIf(filter, allow, call,
                            SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(fd)));
    for (int call : {SCMP_SYS(fstat), SCMP_SYS(lseek), SCMP_SYS(close)})
        failed |= Add(filter, allow, call);
    failed |= AddIf(filter, allow, SCMP_SYS(newfstatat),
                    SCMP_A3(SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, AT_EMPTY_PATH));
    return failed;
}

// Loads the filter unless a rule could not be added, and releases it: false with errno set
// when it is not in place.
bool Load(scmp_filter_ctx filter, int failed) {
    const int loaded = failed ? -EINVAL : seccomp_load(filter);
    seccomp_release(filter);
    if (loaded != 0) errno = -loaded;
    return loaded == 0;
}

// What the broker does, and what its workers do until their own filter closes (they inherit
// this one): take requests and answer on its socket, fork and supervise workers, read the face
// of a font request. Everything else kills it.
bool LoadBrokerFilter() {
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_KILL_PROCESS);
    if (!filter) return false;
    const uint32_t allow = SCMP_ACT_ALLOW;
    int failed = 0;
    // Descriptors it has: read, written where they are the result's or the messages', passed,
    // watched, closed.
    failed |= AllowMessagesAndDescriptors(filter);
    for (int call : {SCMP_SYS(read), SCMP_SYS(pread64), SCMP_SYS(pwrite64), SCMP_SYS(ftruncate),
                     SCMP_SYS(close_range), SCMP_SYS(poll), SCMP_SYS(ppoll), SCMP_SYS(recvmsg),
                     SCMP_SYS(sendmsg), SCMP_SYS(dup), SCMP_SYS(dup2), SCMP_SYS(dup3),
                     SCMP_SYS(pipe2)})
        failed |= Add(filter, allow, call);
    for (int command : {F_GETFD, F_SETFD, F_GETFL, F_DUPFD_CLOEXEC, F_ADD_SEALS, F_GET_SEALS})
        failed |= AddIf(filter, allow, SCMP_SYS(fcntl),
                        SCMP_A1(SCMP_CMP_EQ, static_cast<scmp_datum_t>(command)));
    // No terminal, and nothing to ask of a device; no link is followed by hand (fontconfig
    // looks for the program's name, which it then goes without).
    failed |= Add(filter, SCMP_ACT_ERRNO(ENOTTY), SCMP_SYS(ioctl));
    for (int call : {SCMP_SYS(readlink), SCMP_SYS(readlinkat)})
        failed |= Add(filter, SCMP_ACT_ERRNO(EACCES), call);
    // Its workers' lines: a pair of local packet sockets, which reach no one else.
    const scmp_datum_t packets = SOCK_SEQPACKET;
    failed |= AddIf(filter, allow, SCMP_SYS(socketpair), SCMP_A0(SCMP_CMP_EQ, AF_UNIX),
                    SCMP_A1(SCMP_CMP_MASKED_EQ, ~static_cast<scmp_datum_t>(SOCK_CLOEXEC), packets));
    // Files opened to be read (the file rules say which): a font's face.
    for (int call : {SCMP_SYS(open), SCMP_SYS(openat)}) {
        const unsigned flagsArg = call == SCMP_SYS(open) ? 1 : 2;
        failed |= AddIf(filter, allow, call,
                        scmp_arg_cmp{flagsArg, SCMP_CMP_MASKED_EQ,
                                     static_cast<scmp_datum_t>(O_ACCMODE | O_CREAT | O_TRUNC |
                                                               O_PATH),
                                     O_RDONLY});
    }
    // Processes: forks (no thread, no namespace), waited for, signalled (the file rules keep
    // signals among its own processes), limited.
    const scmp_datum_t notAFork = CLONE_VM | CLONE_THREAD | CLONE_NEWNS | CLONE_NEWUSER |
                                  CLONE_NEWPID | CLONE_NEWNET | CLONE_NEWIPC | CLONE_NEWUTS |
                                  CLONE_NEWCGROUP | CLONE_PARENT | CLONE_PTRACE;
    failed |= AddIf(filter, allow, SCMP_SYS(clone), SCMP_A0(SCMP_CMP_MASKED_EQ, notAFork, 0));
    failed |= Add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3));
    for (int call : {SCMP_SYS(wait4), SCMP_SYS(waitid)}) failed |= Add(filter, allow, call);
    // A process, not a group or all (a pid with no sign bit set).
    failed |= AddIf(filter, allow, SCMP_SYS(kill), SCMP_A0(SCMP_CMP_MASKED_EQ, 0x80000000u, 0));
    failed |= Add(filter, allow, SCMP_SYS(tgkill));
    for (int option : {PR_SET_PDEATHSIG, PR_SET_NO_NEW_PRIVS, PR_GET_NO_NEW_PRIVS,
                       PR_GET_SECCOMP, PR_GET_DUMPABLE})
        failed |= AddIf(filter, allow, SCMP_SYS(prctl),
                        SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(option)));
    // A worker's own filter, which can only take more away.
    failed |= Add(filter, allow, SCMP_SYS(seccomp));
    failed |= AddIf(filter, allow, SCMP_SYS(prlimit64), SCMP_A0(SCMP_CMP_EQ, 0));
    for (int call : {SCMP_SYS(getrlimit), SCMP_SYS(setrlimit)}) failed |= Add(filter, allow, call);
    failed |= AllowMemoryAndRuntime(filter);
    // What a fork's child and the libraries ask of the kernel besides.
    for (int call : {SCMP_SYS(getppid), SCMP_SYS(getuid), SCMP_SYS(geteuid), SCMP_SYS(getgid),
                     SCMP_SYS(getegid), SCMP_SYS(sched_getaffinity), SCMP_SYS(set_robust_list),
                     SCMP_SYS(rseq)})
        failed |= Add(filter, allow, call);
    return Load(filter, failed);
}

bool LoadWorkerFilter() {
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_KILL_PROCESS);
    if (!filter) return false;
    const uint32_t allow = SCMP_ACT_ALLOW;
    const scmp_datum_t self = static_cast<scmp_datum_t>(getpid());
    int failed = 0;
    // Its own file, its result, its messages.
    for (int call : {SCMP_SYS(read), SCMP_SYS(pread64)})
        failed |= AddIf(filter, allow, call, SCMP_A0(SCMP_CMP_EQ, kWorkerFileFd));
    for (int call : {SCMP_SYS(pwrite64), SCMP_SYS(ftruncate)})
        failed |= AddIf(filter, allow, call, SCMP_A0(SCMP_CMP_EQ, kWorkerResultFd));
    failed |= AllowMessagesAndDescriptors(filter);
    failed |= AllowMemoryAndRuntime(filter);
    // Limits are read, never raised.
    failed |= AddIf(filter, allow, SCMP_SYS(prlimit64), SCMP_A2(SCMP_CMP_EQ, 0));
    failed |= Add(filter, allow, SCMP_SYS(getrlimit));
    // Signals only to itself (abort).
    failed |= AddIf(filter, allow, SCMP_SYS(kill), SCMP_A0(SCMP_CMP_EQ, self));
    failed |= AddIf(filter, allow, SCMP_SYS(tgkill), SCMP_A0(SCMP_CMP_EQ, self));
    return Load(filter, failed);
}

// The sanitizer runtime reads what it needs for a report (the process's mappings) now, before
// the rules close.
void PrepareSanitizer() {
#ifdef SANDBOX_UNDER_SANITIZER
    __sanitizer_sandbox_arguments arguments = {0, -1, 0};
    __sanitizer_sandbox_on_notify(&arguments);
#endif
}

}  // namespace

int PlatformSandboxBroker(int socket) {
    // No controlling terminal: nothing it opens can be one, nor can it type into the player's.
    setsid();
    OnDevNull(STDIN_FILENO, O_RDONLY);
    OnDevNull(STDOUT_FILENO, O_WRONLY);
    OnDevNull(STDERR_FILENO, O_WRONLY);
    if (socket <= STDERR_FILENO) {
        int moved = fcntl(socket, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (moved >= 0) socket = moved;
    }
    CloseRange(STDERR_FILENO + 1, static_cast<unsigned>(socket) - 1);
    CloseRange(static_cast<unsigned>(socket) + 1, ~0u);
    prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    EnterNamespaces();
    return socket;
}

const char* PlatformFilterBroker(const std::vector<std::string>& readable) {
    PrepareSanitizer();
    std::vector<std::string> folders = readable;
#ifdef SANDBOX_UNDER_SANITIZER
    folders.push_back("/proc");  // the supervisor watches each worker's resident memory there
#endif
    if (!RestrictFiles(folders)) return "its file rules";
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || !LoadBrokerFilter())
        return "its system-call filter";
    return nullptr;
}

bool PlatformSandboxWorker(int fileFd, int resultFd) {
    // Out of the way first, so that neither lands on the other's new place.
    int file = fcntl(fileFd, F_DUPFD_CLOEXEC, kWorkerResultFd + 1);
    int result = fcntl(resultFd, F_DUPFD_CLOEXEC, kWorkerResultFd + 1);
    if (file < 0 || result < 0 || dup2(file, kWorkerFileFd) < 0 ||
        dup2(result, kWorkerResultFd) < 0)
        return false;
    CloseRange(kWorkerResultFd + 1, ~0u);
    PrepareSanitizer();
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    return LoadWorkerFilter();
}
