// The guard around the asset decoders: whatever a decoder does (crash, spin, block, eat memory,
// flood its output, call exit, or what a hostile file that took it over would try: open a file,
// reach a socket, run a shell, fork, trace), the caller gets one line of reason, in time, and
// nothing on its own terminal; whatever stands in a file's place is named. Both ways of starting a worker:
// from the broker forked at process entry, and forked by the caller itself.
#include <dirent.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/decode/client.h"
#include "platform/decode/worker.h"
#include "platform/failure/failure.h"
#include "tests/support/without_file_override.h"

namespace {

std::string MakeFolder() {
    char pattern[] = "/tmp/layer_guard_XXXXXX";
    return mkdtemp(pattern) ? std::string(pattern) : std::string();
}

void WriteText(const std::string& path, const std::string& text) {
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
}

/*
=================
Decoders that misbehave

Stand-in decoders that crash, spin, block, eat memory, flood or reach outside, each
contained by the guard.
=================
*/

bool Crashes(const uint8_t*, size_t, const PlatformDecodeRequest&, PlatformDecodeOutput*,
             std::string*) {
    // Not null, which the undefined-behaviour checks would catch first: an unmapped page.
    volatile uintptr_t nowhere = 16;
    *reinterpret_cast<volatile int*>(nowhere) = 1;
    return false;
}

bool Aborts(const uint8_t*, size_t, const PlatformDecodeRequest&, PlatformDecodeOutput*,
            std::string*) {
    abort();
}

bool Spins(const uint8_t*, size_t, const PlatformDecodeRequest&, PlatformDecodeOutput*,
           std::string*) {
    volatile unsigned long turns = 0;
    for (;;) turns = turns + 1;
}

bool Blocks(const uint8_t*, size_t, const PlatformDecodeRequest&, PlatformDecodeOutput*,
            std::string*) {
    for (;;) pause();
}

// As a C library does: 4 GB asked for in blocks, then each page touched, and "out of memory"
// when refused. The blocks are all asked for before any is touched, so that this case meets
// the memory limit and no other: under the address-space limit the refusal comes before a page
// is touched (touching 1 GB takes most of a second of CPU, which a loaded machine stretches
// past the wall-clock limit); under ASan, where resident memory is watched, the touching is
// what meets it.
bool EatsMemory(const uint8_t*, size_t, const PlatformDecodeRequest&, PlatformDecodeOutput*,
                std::string* why) {
    std::vector<char*> blocks;
    for (int i = 0; i < 64; ++i) {
        char* block = static_cast<char*>(malloc(64u << 20));
        if (!block) {
            *why = "Out of memory";
            return false;
        }
        blocks.push_back(block);
    }
    for (char* block : blocks) memset(block, 1, 64u << 20);
    return false;
}

// 3 GB through operator new, as a C++ library asks for it.
bool AsksTooMuch(const uint8_t*, size_t, const PlatformDecodeRequest&, PlatformDecodeOutput* out,
                 std::string*) {
    std::string buffer;
    buffer.resize(size_t(3) << 30);
    out->append(buffer.data(), 1);
    return true;
}

// More decoded data than a record may hold, asked for at once and bit by bit: the decode ends
// at the limit, before the memory is spent.
bool OutputsTooMuch(const uint8_t*, size_t, const PlatformDecodeRequest&,
                    PlatformDecodeOutput* out, std::string*) {
    out->resize(size_t(3) << 30);
    return true;
}

// Bit by bit, the first 120 MB are room made a megabyte at a time without writing it (the bytes
// a resize adds read as zero), the rest appended: so the case writes a few megabytes, not 128,
// and meets the size limit alone, never the wall-clock limit on a loaded machine.
bool OutputsTooMuchBitByBit(const uint8_t*, size_t, const PlatformDecodeRequest&,
                            PlatformDecodeOutput* out, std::string*) {
    for (int i = 0; i < 120; ++i) out->resize(out->size() + (1 << 20));
    const std::string block(1 << 20, 'x');
    for (int i = 0; i < 200; ++i) out->append(block.data(), block.size());
    return true;
}

bool FloodsAndRefuses(const uint8_t*, size_t, const PlatformDecodeRequest&, PlatformDecodeOutput*,
                      std::string* why) {
    for (int i = 0; i < 100000; ++i) fprintf(stderr, "library warning %d: this and that\n", i);
    fprintf(stderr, "library error: the last word\n");
    *why = "not a readable image";
    return false;
}

bool RefusesSilently(const uint8_t*, size_t, const PlatformDecodeRequest&, PlatformDecodeOutput*,
                     std::string*) {
    return false;
}

bool CallsExit(const uint8_t*, size_t, const PlatformDecodeRequest&, PlatformDecodeOutput*,
               std::string*) {
    fprintf(stderr, "fatal: giving up\n");
    exit(0);
}

bool Echoes(const uint8_t* bytes, size_t size, const PlatformDecodeRequest& request,
            PlatformDecodeOutput* out, std::string*) {
    // 8 MB: more than any pipe holds, so it must come back through the shared memory.
    for (int i = 0; i < 8 * 1024; ++i) out->append(reinterpret_cast<const char*>(bytes), size);
    const std::string largest = std::to_string(request.largestTexture);
    out->append(largest.data(), largest.size());
    return true;
}

// What a decoder taken over by a hostile file would try: each is stopped by the worker's
// sandbox, which kills it at the first forbidden call.
bool OpensPasswords(const uint8_t*, size_t, const PlatformDecodeRequest&,
                    PlatformDecodeOutput* out, std::string*) {
    int fd = open("/etc/passwd", O_RDONLY);
    char line[64] = {};
    if (fd >= 0 && read(fd, line, sizeof line) > 0) out->append(line, sizeof line);
    return true;
}

bool Connects(const uint8_t*, size_t, const PlatformDecodeRequest&, PlatformDecodeOutput*,
              std::string*) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(80);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return true;
}

bool ConnectsLocally(const uint8_t*, size_t, const PlatformDecodeRequest&, PlatformDecodeOutput*,
                     std::string*) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    strcpy(address.sun_path, "/tmp/.X11-unix/X0");
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return true;
}

bool RunsAShell(const uint8_t*, size_t, const PlatformDecodeRequest&, PlatformDecodeOutput*,
                std::string*) {
    char* const arguments[] = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                               const_cast<char*>("true"), nullptr};
    execv("/bin/sh", arguments);
    return true;
}

bool WritesAFile(const uint8_t*, size_t, const PlatformDecodeRequest&, PlatformDecodeOutput*,
                 std::string*) {
    int fd = open("/tmp/layer_guard_written_by_a_decoder", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) (void)write(fd, "pwned\n", 6);
    return true;
}

bool Forks(const uint8_t*, size_t, const PlatformDecodeRequest&, PlatformDecodeOutput* out,
           std::string*) {
    out->resize(4096);
    if (fork() == 0) {
        alarm(2);
        for (;;) pause();
    }
    return true;
}

bool StartsAThread(const uint8_t*, size_t, const PlatformDecodeRequest&, PlatformDecodeOutput*,
                   std::string*) {
    std::thread([] {}).join();
    return true;
}

bool SignalsItsParent(const uint8_t*, size_t, const PlatformDecodeRequest&,
                      PlatformDecodeOutput*, std::string*) {
    kill(getppid(), SIGSTOP);
    return true;
}

bool Traces(const uint8_t*, size_t, const PlatformDecodeRequest&, PlatformDecodeOutput*,
            std::string*) {
    ptrace(PTRACE_ATTACH, getppid(), nullptr, nullptr);
    return true;
}

bool MakesCodeRunnable(const uint8_t*, size_t, const PlatformDecodeRequest&,
                       PlatformDecodeOutput*, std::string*) {
    mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return true;
}

bool ReadsTheTerminal(const uint8_t*, size_t, const PlatformDecodeRequest&,
                      PlatformDecodeOutput*, std::string*) {
    char byte;
    (void)read(STDIN_FILENO, &byte, 1);
    return true;
}

const char kBuildAdvice[] =
    " (the build writes the assets into its run folder: run the program there, or build again)";

const char kForbidden[] =
    "the file is damaged: the decoder tried something it may not (its sandbox stopped it)";

struct Misbehaviour {
    const char* what;  // the file's first bytes choose it
    PlatformDecoder decoder;
    const char* reason;
};

const Misbehaviour misbehaviours[] = {
    {"crash", Crashes, "the file is damaged: the decoder crashed (SIGSEGV)"},
    {"abort", Aborts, "the file is damaged: the decoder crashed (SIGABRT)"},
    {"spin", Spins, "the file is damaged: decoding it took longer than 5 s"},
    {"block", Blocks, "the file is damaged: decoding it took longer than 5 s"},
    {"memory", EatsMemory, "the file is damaged: decoding it needs more than 1 GB"},
    {"new", AsksTooMuch, "the file is damaged: decoding it needs more than 1 GB"},
    {"output", OutputsTooMuch, "its decoded data would take more than 128 MB"},
    {"outputs", OutputsTooMuchBitByBit, "its decoded data would take more than 128 MB"},
    {"open", OpensPasswords, kForbidden},
    {"connect", Connects, kForbidden},
    {"connect-local", ConnectsLocally, kForbidden},
    {"exec", RunsAShell, kForbidden},
    {"write", WritesAFile, kForbidden},
    {"fork", Forks, kForbidden},
    {"thread", StartsAThread, kForbidden},
    {"signal", SignalsItsParent, kForbidden},
    {"ptrace", Traces, kForbidden},
    {"mmap-exec", MakesCodeRunnable, kForbidden},
    {"stdin", ReadsTheTerminal, kForbidden},
    {"flood", FloodsAndRefuses, "not a readable image (library error: the last word)"},
    {"silent", RefusesSilently, "the file is damaged: the decoder refused it without saying why"},
    {"exit", CallsExit,
     "the file is damaged: the decoder failed (exit status 91) (it said: fatal: giving up)"},
};

// Set by the program's work while decoding, in memory that the workers share with this
// process (the sandboxed worker can look at nothing else).
volatile int* const workRan = static_cast<volatile int*>(
    mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));

// "await": succeeds once the program's work while decoding has run; so it succeeds only when
// that work ran while the worker decoded. Waits 4 s at most.
bool AwaitsTheProgramsWork(PlatformDecodeOutput* out, std::string* why) {
    for (int i = 0; i < 400; ++i) {
        if (*workRan) {
            out->append("seen", 4);
            return true;
        }
        usleep(10000);
    }
    *why = "the program's work did not run while the file was decoded";
    return false;
}

// "scribble": before the program's work has run, 64 KB of 'x' written and said so (in
// workRan[1]), then the wait for that work; after it, 64 KB of room made by a resize alone,
// which must read as zero.
bool ScribblesThenResizes(PlatformDecodeOutput* out, std::string* why) {
    if (*workRan) {
        out->resize(64 * 1024);
        return true;
    }
    const std::string scribble(64 * 1024, 'x');
    out->append(scribble.data(), scribble.size());
    workRan[1] = 1;
    return AwaitsTheProgramsWork(out, why);
}

// The decoder the workers run in this program: the misbehaviour the file names, else an echo.
bool ByContent(const uint8_t* bytes, size_t size, const PlatformDecodeRequest& request,
               PlatformDecodeOutput* out, std::string* why) {
    if (size == 5 && memcmp(bytes, "await", 5) == 0) return AwaitsTheProgramsWork(out, why);
    if (size == 8 && memcmp(bytes, "scribble", 8) == 0) return ScribblesThenResizes(out, why);
    for (const Misbehaviour& m : misbehaviours)
        if (size == strlen(m.what) && memcmp(bytes, m.what, size) == 0)
            return m.decoder(bytes, size, request, out, why);
    return Echoes(bytes, size, request, out, why);
}

// Set before any test runs, so that a broker forked by any test has it too.
const bool hooked = (platformDecoderOverride = ByContent, true);

void ExpectEveryMisbehaviourContained() {
    std::string folder = MakeFolder();
    ASSERT_FALSE(folder.empty());
    const std::string file = folder + "/asset";
    for (const Misbehaviour& m : misbehaviours) {
        SCOPED_TRACE(m.what);
        WriteText(file, m.what);
        PlatformDecodeRequest request;
        request.kind = kDecodeImage;
        PlatformDecoded decoded;
        testing::internal::CaptureStderr();
        auto start = std::chrono::steady_clock::now();
        bool taken = PlatformDecodeFile(file.c_str(), request, &decoded);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(taken);
        EXPECT_EQ(std::string(PlatformLastFailure()), m.reason);
        EXPECT_EQ(printed, "") << "the decoder's output reached the terminal";
        EXPECT_LT(seconds, kDecodeSeconds + 1.5);
    }
    EXPECT_NE(access("/tmp/layer_guard_written_by_a_decoder", F_OK), 0)
        << "a decoder wrote a file";
    unlink(file.c_str());
    rmdir(folder.c_str());
}

void ExpectDecodedBytesBack() {
    std::string folder = MakeFolder();
    ASSERT_FALSE(folder.empty());
    const std::string file = folder + "/asset";
    std::string kilobyte(1024, '\0');
    for (size_t i = 0; i < kilobyte.size(); ++i) kilobyte[i] = static_cast<char>(i * 7);
    WriteText(file, kilobyte);
    PlatformDecodeRequest request;
    request.kind = kDecodeImage;
    request.largestTexture = 4096;
    PlatformDecoded decoded;
    ASSERT_TRUE(PlatformDecodeFile(file.c_str(), request, &decoded)) << PlatformLastFailure();
    ASSERT_EQ(decoded.size, 8u * 1024 * 1024 + 4);
    std::string back(reinterpret_cast<const char*>(decoded.data), decoded.size);
    EXPECT_EQ(back.substr(0, 1024), kilobyte);
    EXPECT_EQ(back.substr(8u * 1024 * 1024 - 1024, 1024), kilobyte);
    EXPECT_EQ(back.substr(8u * 1024 * 1024), "4096");
    PlatformReleaseDecoded(&decoded);
    EXPECT_EQ(decoded.data, nullptr);
    unlink(file.c_str());
    rmdir(folder.c_str());
}

/*
=================
The program's work while a worker decodes

What the program does in the decoder's wait, and that it cannot upset the decode.
=================
*/

struct WhileDecoding {
    std::string nested;  // a file the work decodes itself, when not empty
    int calls = 0;
    bool nestedTaken = false;
    size_t nestedSize = 0;
};
WhileDecoding whileDecoding;

void TheProgramsWork() {
    ++whileDecoding.calls;
    *workRan = 1;
    if (whileDecoding.nested.empty()) return;
    PlatformDecodeRequest request;
    request.kind = kDecodeImage;
    PlatformDecoded decoded;
    whileDecoding.nestedTaken = PlatformDecodeFile(whileDecoding.nested.c_str(), request, &decoded);
    whileDecoding.nestedSize = decoded.size;
    PlatformReleaseDecoded(&decoded);
}

// Once per file, whatever the worker's end, and while the worker decodes; a decode inside the
// work gets its own worker and does not run the work again.
void ExpectTheProgramsWorkOverlapsEachDecode() {
    std::string folder = MakeFolder();
    ASSERT_FALSE(folder.empty());
    whileDecoding = WhileDecoding();
    const std::string awaiting = folder + "/awaiting", refused = folder + "/refused",
                      echoed = folder + "/echoed";
    WriteText(awaiting, "await");
    WriteText(refused, "silent");
    WriteText(echoed, "12345678");
    const struct {
        const char* what;
        std::string file;
        bool nested;
        bool taken;
    } cases[] = {
        {"decoded", awaiting, false, true},
        {"refused", refused, false, false},
        {"crashed", folder + "/crash", false, false},
        {"decoding inside the work", awaiting, true, true},
    };
    WriteText(folder + "/crash", "crash");
    platformWhileDecoding = TheProgramsWork;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        *workRan = 0;
        whileDecoding.calls = 0;
        whileDecoding.nested = c.nested ? echoed : "";
        PlatformDecodeRequest request;
        request.kind = kDecodeImage;
        PlatformDecoded decoded;
        EXPECT_EQ(PlatformDecodeFile(c.file.c_str(), request, &decoded), c.taken)
            << PlatformLastFailure();
        if (c.taken) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(decoded.data), decoded.size), "seen");
        }
        PlatformReleaseDecoded(&decoded);
        EXPECT_EQ(whileDecoding.calls, 1);
        if (c.nested) {
            EXPECT_TRUE(whileDecoding.nestedTaken);
            EXPECT_EQ(whileDecoding.nestedSize, 8u * 8 * 1024 + 1);  // the echo, and "0"
        }
    }
    platformWhileDecoding = nullptr;
    EXPECT_EQ(system(("rm -rf '" + folder + "'").c_str()), 0);
}

TEST(Guard, TheProgramsWorkRunsOncePerFileWhileTheWorkerDecodes) {
    ExpectTheProgramsWorkOverlapsEachDecode();
    PlatformStartDecoderBroker();
    ExpectTheProgramsWorkOverlapsEachDecode();
}

TEST(Guard, AWorkerForkedByTheCallerContainsEveryMisbehaviour) { ExpectEveryMisbehaviourContained(); }

TEST(Guard, AWorkerForkedByTheBrokerContainsEveryMisbehaviour) {
    PlatformStartDecoderBroker();
    ExpectEveryMisbehaviourContained();
}

TEST(Guard, DecodedBytesComeBackWhole) {
    ExpectDecodedBytesBack();
    PlatformStartDecoderBroker();
    ExpectDecodedBytesBack();
}

// This process's children, as the kernel lists them.
std::vector<pid_t> Children() {
    std::vector<pid_t> children;
    FILE* list = fopen(("/proc/self/task/" + std::to_string(getpid()) + "/children").c_str(), "r");
    if (!list) return children;
    for (int pid; fscanf(list, "%d", &pid) == 1;) children.push_back(pid);
    fclose(list);
    return children;
}

pid_t brokerToKill = -1;
// Then lets the "await" decoder go on: only a worker that outlived its broker can answer now.
void KillTheBroker() {
    kill(brokerToKill, SIGKILL);
    *workRan = 1;
}

// Starts a broker (brokerToKill) and makes a folder whose file "asset" holds `content`: the
// folder, or empty with the broker not seen to start or no folder made.
std::string BrokerToKillAndAsset(const char* content) {
    std::vector<pid_t> before = Children();
    PlatformStartDecoderBroker();
    std::vector<pid_t> after = Children();
    if (after.size() != before.size() + 1) return "";
    brokerToKill = after.back();
    std::string folder = MakeFolder();
    if (!folder.empty()) WriteText(folder + "/asset", content);
    return folder;
}

// A broker that dies while the caller waits for its answer is reaped at once (no zombie), and
// the file is decoded by a worker of the caller's own.
TEST(Guard, ABrokerThatEndsMidDecodeIsReaped) {
    std::string folder = BrokerToKillAndAsset("await");
    ASSERT_FALSE(folder.empty()) << "no broker of its own started, or no folder made";
    *workRan = 0;
    platformWhileDecoding = KillTheBroker;
    PlatformDecodeRequest request;
    request.kind = kDecodeImage;
    PlatformDecoded decoded;
    EXPECT_TRUE(PlatformDecodeFile((folder + "/asset").c_str(), request, &decoded))
        << PlatformLastFailure();
    platformWhileDecoding = nullptr;
    PlatformReleaseDecoded(&decoded);
    EXPECT_NE(kill(brokerToKill, 0), 0) << "the broker is still there (a zombie?)";
    EXPECT_EQ(errno, ESRCH);
    EXPECT_EQ(system(("rm -rf '" + folder + "'").c_str()), 0);
}

// Once the broker's worker has written into its result, the broker ends; then the worker the
// caller forks itself gets memory of its own, not the one the broker's worker wrote into.
void KillTheBrokerOnceItsWorkerWrote() {
    for (int i = 0; i < 400 && !workRan[1]; ++i) usleep(10000);
    KillTheBroker();
}

TEST(Guard, AWorkerForkedAfterItsBrokerEndedGetsMemoryOfItsOwn) {
    std::string folder = BrokerToKillAndAsset("scribble");
    ASSERT_FALSE(folder.empty()) << "no broker of its own started, or no folder made";
    workRan[0] = 0;
    workRan[1] = 0;
    platformWhileDecoding = KillTheBrokerOnceItsWorkerWrote;
    PlatformDecodeRequest request;
    request.kind = kDecodeImage;
    PlatformDecoded decoded;
    const bool taken = PlatformDecodeFile((folder + "/asset").c_str(), request, &decoded);
    platformWhileDecoding = nullptr;
    EXPECT_EQ(workRan[1], 1) << "the broker's worker did not write";
    ASSERT_TRUE(taken) << PlatformLastFailure();
    ASSERT_EQ(decoded.size, 64u * 1024);
    EXPECT_EQ(std::count(decoded.data, decoded.data + decoded.size, 0), 64 * 1024)
        << "bytes the broker's worker wrote are in the result";
    PlatformReleaseDecoded(&decoded);
    EXPECT_EQ(system(("rm -rf '" + folder + "'").c_str()), 0);
}

std::string StatusLine(pid_t pid, const std::string& key) {
    FILE* status = fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!status) return "";
    char line[256];
    std::string found;
    while (fgets(line, sizeof line, status))
        if (strncmp(line, (key + ":").c_str(), key.size() + 1) == 0) found = line + key.size() + 1;
    fclose(status);
    found.erase(0, found.find_first_not_of(" \t"));
    found.erase(found.find_last_not_of(" \t\n") + 1);
    return found;
}

std::string Namespace(pid_t pid, const char* kind) {
    char target[128] = {};
    readlink(("/proc/" + std::to_string(pid) + "/ns/" + kind).c_str(), target, sizeof target - 1);
    return target;
}

// The broker keeps none of the descriptors its parent had (here 200 extra ones, inheritable),
// has no new privileges, its filter, no terminal, and where the kernel allows, no network of
// its own.
TEST(Guard, TheBrokerStartsWithOnlyWhatItNeeds) {
    std::vector<int> inherited;
    for (int i = 0; i < 200; ++i) inherited.push_back(open("/dev/null", O_RDONLY));
    std::vector<pid_t> before = Children();
    PlatformStartDecoderBroker();
    std::vector<pid_t> after = Children();
    for (int fd : inherited) close(fd);
    ASSERT_EQ(after.size(), before.size() + 1);
    const pid_t broker = after.back();
    // Its descriptors are settled once it has its spare worker (a socket and a pipe to it).
    std::vector<std::string> fds;
    for (int i = 0; i < 500; ++i) {
        fds.clear();
        if (DIR* dir = opendir(("/proc/" + std::to_string(broker) + "/fd").c_str())) {
            while (dirent* entry = readdir(dir))
                if (entry->d_name[0] != '.') fds.push_back(entry->d_name);
            closedir(dir);
        }
        if (StatusLine(broker, "Seccomp") == "2" && fds.size() <= 7) break;
        usleep(10000);
    }
    EXPECT_LE(fds.size(), 7u)
        << "standard three, its line to the program, its spare's two, its own memory figures";
    EXPECT_EQ(StatusLine(broker, "NoNewPrivs"), "1");
    EXPECT_EQ(StatusLine(broker, "Seccomp"), "2");
    // A session of its own, and no terminal: the fields after the name are state, parent,
    // group, session and terminal.
    FILE* stat = fopen(("/proc/" + std::to_string(broker) + "/stat").c_str(), "r");
    ASSERT_NE(stat, nullptr);
    char line[1024] = {};
    ASSERT_NE(fgets(line, sizeof line, stat), nullptr);
    fclose(stat);
    int parent = 0, group = 0, session = 0, terminal = -1;
    const char* afterName = strrchr(line, ')');
    ASSERT_NE(afterName, nullptr);
    ASSERT_EQ(sscanf(afterName + 2, "%*c %d %d %d %d", &parent, &group, &session, &terminal), 4);
    EXPECT_EQ(session, broker);
    EXPECT_EQ(terminal, 0);
    if (Namespace(broker, "net") == Namespace(getpid(), "net"))
        GTEST_SKIP() << "note: this kernel refuses unprivileged user and network namespaces; "
                        "the broker runs without them";
    EXPECT_NE(Namespace(broker, "user"), Namespace(getpid(), "user"));
}

// ---- What the program hears from its decoder process ----------------------------------------

// A worker's record as a hostile one may leave it: a head, a reason, a payload, and the memfd
// `length` long in all (0: as long as they are).
int Record(const decode::ResultHead& head, const std::string& reason, size_t payload,
           size_t length = 0) {
    int fd = memfd_create("hostile", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    const size_t whole = sizeof head + reason.size() + payload;
    if (ftruncate(fd, static_cast<off_t>(length ? length : whole)) != 0 ||
        !decode::WriteAll(fd, &head, sizeof head, 0) ||
        !decode::WriteAll(fd, reason.data(), reason.size(), sizeof head)) {
        close(fd);
        return -1;
    }
    return fd;
}

decode::WorkerOutcome Outcome(int32_t end, int32_t detail) {
    decode::WorkerOutcome outcome;
    outcome.end = end;
    outcome.detail = detail;
    return outcome;
}

// Fields without their end, an end no broker gives, a reason of lines and a terminal's escapes,
// a head whose sizes lie: each is refused or cut down to one printable line, and only what the
// head names is mapped (ASan checks each read).
TEST(Guard, EveryAnswerIsCheckedBeforeUse) {
    using decode::ResultHead;
    decode::WorkerOutcome unterminated = Outcome(decode::kEndExited, 1);
    memset(unterminated.messages, 'A', sizeof unterminated.messages);
    decode::WorkerOutcome namedFault = Outcome(decode::kEndExited, 0);
    memset(namedFault.sanitizerError, 'B', sizeof namedFault.sanitizerError);
    for (int32_t end : {0, int32_t(decode::kEndNoDecoder), decode::kEndNoSandbox + 1, -5}) {
        decode::WorkerOutcome outcome = Outcome(end, 0);
        EXPECT_FALSE(decode::AnswerIsSound(&outcome, 0)) << "end " << end;
    }
    decode::WorkerOutcome exited = Outcome(decode::kEndExited, 0);
    EXPECT_FALSE(decode::AnswerIsSound(&exited, 1)) << "an answer with a descriptor";
    EXPECT_TRUE(decode::AnswerIsSound(&unterminated, 0));
    EXPECT_TRUE(decode::AnswerIsSound(&namedFault, 0));
    const std::string escapes = "first\nsecond \x1b]0;title\a\x1b[2J end\r";
    const struct {
        const char* what;
        decode::WorkerOutcome outcome;
        ResultHead head;
        std::string reason;
        size_t payload, length;
        std::string failure;  // "" when decoded
    } cases[] = {
        {"messages to the field's end", unterminated, {}, "", 0, 0,
         "the file is damaged: the decoder failed (exit status 1) (it said: " +
             std::string(157, 'A') + "...)"},
        {"a fault's name to the field's end", namedFault, {}, "", 0, 0,
         "the file is damaged: the decoder crashed (" + std::string(29, 'B') + "...)"},
        {"a reason of lines and escapes", exited, {decode::kResultMagic, 0, escapes.size(), 0},
         escapes, 0, 0, "first?second ?]0;title??[2J end?"},
        {"a reason longer than a line", exited, {decode::kResultMagic, 0, 3000, 0},
         std::string(3000, 'r'), 0, 0, std::string(397, 'r') + "..."},
        {"a reason larger than a record's", exited, {decode::kResultMagic, 0, 5000, 0},
         std::string(5000, 'r'), 0, 0, "the file is damaged: the decoder gave no result"},
        {"a payload larger than a record's", exited,
         {decode::kResultMagic, 1, 0, kDecodedRecordLimit + 1}, "", 0, 0,
         "the file is damaged: the decoder gave no result"},
        {"a payload longer than the memfd", exited, {decode::kResultMagic, 1, 0, 4096}, "", 100,
         0, "the file is damaged: the decoder gave no result"},
        {"a memfd far longer than its record", exited, {decode::kResultMagic, 1, 0, 64}, "", 64,
         size_t(1) << 40, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int fd = Record(c.head, c.reason, c.payload, c.length);
        ASSERT_GE(fd, 0);
        PlatformDecoded decoded;
        const bool taken = decode::TakeResult(c.outcome, fd, &decoded);
        close(fd);
        EXPECT_EQ(taken ? std::string() : std::string(PlatformLastFailure()), c.failure);
        if (taken) {
            EXPECT_EQ(decoded.size, c.head.payloadSize);
            EXPECT_EQ(decoded.mappingSize, sizeof c.head + c.head.payloadSize);
        }
        PlatformReleaseDecoded(&decoded);
    }
}

// Out of descriptors, before the file opens or before its result's memory can be made: the
// reason names the limit, not the file or the memory, and what can help.
TEST(Guard, NoDescriptorLeftIsNamed) {
    std::string folder = MakeFolder();
    ASSERT_FALSE(folder.empty());
    const std::string file = folder + "/asset";
    WriteText(file, "12345678");
    rlimit saved = {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    const struct {
        const char* what;
        rlim_t limit;
        int spare;  // descriptors left free
        const char* reason;
    } cases[] = {
        {"no file opens", 256, 0,
         "all 256 open files the program may have are in use (ulimit -n); start it from a shell "
         "that does not hand it open files"},
        {"the file opens, its result's memory does not", 256, 1,
         "all 256 open files the program may have are in use (ulimit -n); start it from a shell "
         "that does not hand it open files"},
        {"a limit below what the program needs", 12, 0,
         "the program may have only 12 open files (ulimit -n 12), too few for it; raise the "
         "limit (ulimit -n 1024) before starting it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int spare = c.spare;
        rlimit low = {c.limit, saved.rlim_max};
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
        std::vector<int> taken;
        for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
        for (int i = 0; i < spare && !taken.empty(); ++i) {
            close(taken.back());
            taken.pop_back();
        }
        PlatformDecodeRequest request;
        request.kind = kDecodeImage;
        PlatformDecoded decoded;
        bool decodedIt = PlatformDecodeFile(file.c_str(), request, &decoded);
        std::string reason = PlatformLastFailure();
        for (int fd : taken) close(fd);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
        EXPECT_FALSE(decodedIt);
        EXPECT_EQ(reason, c.reason);
    }
    EXPECT_EQ(system(("rm -rf '" + folder + "'").c_str()), 0);
}

// What stands in a file's place is named before any worker runs; a pipe does not wait for a
// writer.
TEST(Guard, WhatIsNoFileIsNamed) {
    std::string folder = MakeFolder();
    ASSERT_FALSE(folder.empty());
    ASSERT_EQ(mkdir((folder + "/directory").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((folder + "/pipe").c_str(), 0644), 0);
    WriteText(folder + "/empty", "");
    WriteText(folder + "/unreadable", "bytes");
    ASSERT_EQ(chmod((folder + "/unreadable").c_str(), 0), 0);
    ASSERT_EQ(symlink((folder + "/nothing").c_str(), (folder + "/dangling").c_str()), 0);
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        // This test runs in a build folder, whose program the build gives its assets.
        {folder + "/missing", std::string(strerror(ENOENT)) + kBuildAdvice},
        {folder + "/dangling", std::string(strerror(ENOENT)) + kBuildAdvice},
        {folder + "/directory", "it is a directory, not a file"},
        {folder + "/pipe", "it is a pipe, not a file"},
        {"/dev/zero", "it is a device, not a file"},
        {folder + "/empty", "the file is empty"},
        {folder + "/unreadable", strerror(EACCES)},
    };
    WithoutFileOverride lowered;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        PlatformDecodeRequest request;
        request.kind = kDecodeMesh;
        PlatformDecoded decoded;
        EXPECT_FALSE(PlatformDecodeFile(c.path.c_str(), request, &decoded));
        EXPECT_EQ(std::string(PlatformLastFailure()), c.reason);
    }
    EXPECT_EQ(system(("rm -rf '" + folder + "'").c_str()), 0);
}

}  // namespace
