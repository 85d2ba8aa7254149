// The decoding processes' sandbox (Linux build only): what a broker and its workers may still do
// once a hostile file could have taken over a decoding library.
//
// The broker starts with no controlling terminal (a session of its own), only its standard
// descriptors (stdin and stdout/stderr on /dev/null) and its socket to the program, no new
// privileges, and, where the kernel lets an unprivileged process make them, a user and a network
// namespace of its own: no network at all. Once its libraries are warm it closes the rest: file
// rules (where the kernel has them) let it read only the folders it is given (the font folders)
// and signal or reach by an abstract socket only its own workers; its system-call filter lets
// it do what a broker does (answer the program, fork, supervise and signal workers, read) and
// kills it for anything else: running a program, tracing, any socket but a local packet pair,
// writing, changing or removing files, changing a file's mode, owner, times or attributes.
// The program is handed the file descriptors it decodes; it opens nothing else.
//
// A worker, once its file is read, keeps only the file (descriptor kWorkerFileFd), its result
// memfd (kWorkerResultFd) and its messages pipe (stdout and stderr), and a filter that leaves it
// what decoding needs: reading its file, writing its result and its messages, memory, time and
// its own end. Anything else (opening any path, a socket, running a program, a new process or
// thread, signalling another process) kills it at once (SIGSYS), which the guard reports as "the
// decoder tried something it may not".
#pragma once

#include <string>
#include <vector>

constexpr int kWorkerFileFd = 3;
constexpr int kWorkerResultFd = 4;

// The broker's start, before it loads anything: a session of its own, then keeps stdin (as
// /dev/null), stdout and stderr (as /dev/null) and `socket`, which ends up as the returned
// descriptor (the same one unless it had to move). Then no new privileges and the namespaces
// where allowed.
int PlatformSandboxBroker(int socket);
// The broker's file rules and filter, once the libraries are warm (fontconfig may write its
// caches then): reads only beneath `readable`. Null when both are in place; else what could not
// be set up ("its system-call filter"), errno set: the broker must not decode.
const char* PlatformFilterBroker(const std::vector<std::string>& readable);

// The worker's last step before it decodes: moves fileFd and resultFd to kWorkerFileFd and
// kWorkerResultFd, closes every other descriptor above stderr and installs the worker's
// filter. False (errno set) when the filter cannot be installed: the worker must not decode.
bool PlatformSandboxWorker(int fileFd, int resultFd);
