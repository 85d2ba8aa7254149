// The sandbox of the broker and its workers: descriptors, namespaces, system-call filters. See
// sandbox.h.
#include "platform/decode/sandbox.h"

#include <fcntl.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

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

std::string namespaceNote = "the broker has not started";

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
// broker and its workers see no network interface but loopback, which is down.
void EnterNamespaces() {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        namespaceNote = std::string("no namespaces: the kernel refused them (") +
                        strerror(errno) + ")";
        return;
    }
    char map[64];
    snprintf(map, sizeof map, "%u %u 1\n", static_cast<unsigned>(uid), static_cast<unsigned>(uid));
    bool mapped = WriteText("/proc/self/setgroups", "deny") && WriteText("/proc/self/uid_map", map);
    snprintf(map, sizeof map, "%u %u 1\n", static_cast<unsigned>(gid), static_cast<unsigned>(gid));
    mapped = mapped && WriteText("/proc/self/gid_map", map);
    namespaceNote = mapped ? "" : "namespaces without this user's own id (the map was refused)";
}

int Add(scmp_filter_ctx filter, uint32_t action, int call) {
    return seccomp_rule_add(filter, action, call, 0);
}

template <typename... Compare>
int AddIf(scmp_filter_ctx filter, uint32_t action, int call, Compare... compare) {
    return seccomp_rule_add(filter, action, call, sizeof...(compare), compare...);
}

// What no decoding process does: run a program, trace one, reach a network, change the file
// system, load kernel code. Everything else stays open to the broker, which forks, waits and
// passes descriptors.
bool LoadBrokerFilter() {
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    if (!filter) return false;
    const uint32_t kill = SCMP_ACT_KILL_PROCESS;
    int failed = 0;
    for (int call :
         {SCMP_SYS(execve), SCMP_SYS(execveat), SCMP_SYS(ptrace), SCMP_SYS(process_vm_readv),
          SCMP_SYS(process_vm_writev), SCMP_SYS(connect), SCMP_SYS(bind), SCMP_SYS(listen),
          SCMP_SYS(accept), SCMP_SYS(accept4), SCMP_SYS(creat), SCMP_SYS(truncate),
          SCMP_SYS(unlink), SCMP_SYS(unlinkat), SCMP_SYS(rename), SCMP_SYS(renameat),
          SCMP_SYS(renameat2), SCMP_SYS(link), SCMP_SYS(linkat), SCMP_SYS(symlink),
          SCMP_SYS(symlinkat), SCMP_SYS(mkdir), SCMP_SYS(mkdirat), SCMP_SYS(rmdir),
          SCMP_SYS(mknod), SCMP_SYS(mknodat), SCMP_SYS(chmod), SCMP_SYS(fchmodat),
          SCMP_SYS(chown), SCMP_SYS(lchown), SCMP_SYS(fchownat), SCMP_SYS(mount),
          SCMP_SYS(umount2), SCMP_SYS(pivot_root), SCMP_SYS(chroot), SCMP_SYS(setns),
          SCMP_SYS(unshare), SCMP_SYS(keyctl), SCMP_SYS(add_key), SCMP_SYS(request_key),
          SCMP_SYS(bpf), SCMP_SYS(perf_event_open), SCMP_SYS(init_module),
          SCMP_SYS(finit_module), SCMP_SYS(delete_module), SCMP_SYS(kexec_load),
          SCMP_SYS(reboot), SCMP_SYS(swapon), SCMP_SYS(swapoff), SCMP_SYS(setuid),
          SCMP_SYS(setgid), SCMP_SYS(setreuid), SCMP_SYS(setregid), SCMP_SYS(setresuid),
          SCMP_SYS(setresgid), SCMP_SYS(io_uring_setup), SCMP_SYS(userfaultfd)})
        failed |= Add(filter, kill, call);
    // Only the local sockets the broker makes for its workers.
    failed |= AddIf(filter, kill, SCMP_SYS(socket), SCMP_A0(SCMP_CMP_NE, AF_UNIX));
    // Files are opened only to be read.
    for (int call : {SCMP_SYS(open), SCMP_SYS(openat)}) {
        const unsigned flagsArg = call == SCMP_SYS(open) ? 1 : 2;
        for (int flag : {O_WRONLY, O_RDWR, O_CREAT, O_TRUNC})
            failed |= AddIf(filter, kill, call,
                            scmp_arg_cmp{flagsArg, SCMP_CMP_MASKED_EQ,
                                         static_cast<scmp_datum_t>(flag),
                                         static_cast<scmp_datum_t>(flag)});
    }
    failed |= Add(filter, kill, SCMP_SYS(openat2));
    bool loaded = !failed && seccomp_load(filter) == 0;
    seccomp_release(filter);
    return loaded;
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
    for (int call : {SCMP_SYS(write), SCMP_SYS(writev)})
        for (int fd : {STDOUT_FILENO, STDERR_FILENO})
            failed |= AddIf(filter, allow, call,
                            SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(fd)));
    // Descriptors it has: their size, position and end.
    for (int call : {SCMP_SYS(fstat), SCMP_SYS(lseek), SCMP_SYS(close)})
        failed |= Add(filter, allow, call);
    failed |= AddIf(filter, allow, SCMP_SYS(newfstatat),
                    SCMP_A3(SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, AT_EMPTY_PATH));
    // Memory, never executable.
    for (int call : {SCMP_SYS(mmap), SCMP_SYS(mprotect)})
        failed |= AddIf(filter, allow, call, SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
    for (int call : {SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(brk), SCMP_SYS(madvise),
                     SCMP_SYS(futex)})
        failed |= Add(filter, allow, call);
    // Time, and what the C and C++ runtimes ask of the kernel for themselves.
    for (int call : {SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres), SCMP_SYS(gettimeofday),
                     SCMP_SYS(time), SCMP_SYS(nanosleep), SCMP_SYS(clock_nanosleep),
                     SCMP_SYS(pause),
                     SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(getrandom),
                     SCMP_SYS(sysinfo), SCMP_SYS(sched_yield), SCMP_SYS(getrusage),
                     SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigreturn),
                     SCMP_SYS(sigaltstack), SCMP_SYS(restart_syscall), SCMP_SYS(exit),
                     SCMP_SYS(exit_group)})
        failed |= Add(filter, allow, call);
    // Limits are read, never raised.
    failed |= AddIf(filter, allow, SCMP_SYS(prlimit64), SCMP_A2(SCMP_CMP_EQ, 0));
    failed |= Add(filter, allow, SCMP_SYS(getrlimit));
    // Signals only to itself (abort).
    failed |= AddIf(filter, allow, SCMP_SYS(kill), SCMP_A0(SCMP_CMP_EQ, self));
    failed |= AddIf(filter, allow, SCMP_SYS(tgkill), SCMP_A0(SCMP_CMP_EQ, self));
    bool loaded = !failed && seccomp_load(filter) == 0;
    seccomp_release(filter);
    return loaded;
}

}  // namespace

int PlatformSandboxBroker(int socket) {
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

bool PlatformFilterBroker() { return LoadBrokerFilter(); }

const std::string& PlatformSandboxNamespaceNote() { return namespaceNote; }

bool PlatformSandboxWorker(int fileFd, int resultFd) {
    // Out of the way first, so that neither lands on the other's new place.
    int file = fcntl(fileFd, F_DUPFD_CLOEXEC, kWorkerResultFd + 1);
    int result = fcntl(resultFd, F_DUPFD_CLOEXEC, kWorkerResultFd + 1);
    if (file < 0 || result < 0 || dup2(file, kWorkerFileFd) < 0 ||
        dup2(result, kWorkerResultFd) < 0)
        return false;
    CloseRange(kWorkerResultFd + 1, ~0u);
#ifdef SANDBOX_UNDER_SANITIZER
    // The sanitizer runtime reads what it needs for a report (the process's mappings) now.
    __sanitizer_sandbox_arguments arguments = {0, -1, 0};
    __sanitizer_sandbox_on_notify(&arguments);
#endif
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    return LoadWorkerFilter();
}
