// The guard around the asset decoders: whatever a decoder does (crash, spin, block, eat memory,
// flood its output, call exit), the caller gets one line of reason, in time, and nothing on
// its own terminal; whatever stands in a file's place is named. Both ways of starting a worker:
// from the broker forked at process entry, and forked by the caller itself.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/d3dx9_guard.h"
#include "platform/win32_window.h"
#include "tests/without_file_override.h"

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

// ---- Decoders that misbehave ------------------------------------------------------------------

bool Crashes(const uint8_t*, size_t, const PlatformDecodeRequest&, std::string*, std::string*) {
    // Not null, which the undefined-behaviour checks would catch first: an unmapped page.
    volatile uintptr_t nowhere = 16;
    *reinterpret_cast<volatile int*>(nowhere) = 1;
    return false;
}

bool Aborts(const uint8_t*, size_t, const PlatformDecodeRequest&, std::string*, std::string*) {
    abort();
}

bool Spins(const uint8_t*, size_t, const PlatformDecodeRequest&, std::string*, std::string*) {
    volatile unsigned long turns = 0;
    for (;;) turns = turns + 1;
}

bool Blocks(const uint8_t*, size_t, const PlatformDecodeRequest&, std::string*, std::string*) {
    for (;;) pause();
}

// As a C library does: 4 GB in blocks, each page touched, and "out of memory" when refused.
bool EatsMemory(const uint8_t*, size_t, const PlatformDecodeRequest&, std::string*,
                std::string* why) {
    std::vector<char*> blocks;
    for (int i = 0; i < 64; ++i) {
        char* block = static_cast<char*>(malloc(64u << 20));
        if (!block) {
            *why = "Out of memory";
            return false;
        }
        memset(block, 1, 64u << 20);
        blocks.push_back(block);
    }
    return false;
}

bool AsksTooMuch(const uint8_t*, size_t, const PlatformDecodeRequest&, std::string* out,
                 std::string*) {
    out->resize(size_t(3) << 30);
    return true;
}

bool FloodsAndRefuses(const uint8_t*, size_t, const PlatformDecodeRequest&, std::string*,
                      std::string* why) {
    for (int i = 0; i < 100000; ++i) fprintf(stderr, "library warning %d: this and that\n", i);
    fprintf(stderr, "library error: the last word\n");
    *why = "not a readable image";
    return false;
}

bool RefusesSilently(const uint8_t*, size_t, const PlatformDecodeRequest&, std::string*,
                     std::string*) {
    return false;
}

bool CallsExit(const uint8_t*, size_t, const PlatformDecodeRequest&, std::string*, std::string*) {
    fprintf(stderr, "fatal: giving up\n");
    exit(0);
}

bool Echoes(const uint8_t* bytes, size_t size, const PlatformDecodeRequest& request,
            std::string* out, std::string*) {
    // 8 MB: more than any pipe holds, so it must come back through the shared memory.
    for (int i = 0; i < 8 * 1024; ++i) out->append(reinterpret_cast<const char*>(bytes), size);
    out->append(std::to_string(request.largestTexture));
    return true;
}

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
    {"flood", FloodsAndRefuses, "not a readable image (library error: the last word)"},
    {"silent", RefusesSilently, "the file is damaged: the decoder refused it without saying why"},
    {"exit", CallsExit,
     "the file is damaged: the decoder failed (exit status 91) (it said: fatal: giving up)"},
};

// A file "wait for PATH" decodes to "waited" once PATH exists: only when the caller's work while
// decoding (platformWhileDecoding) creates it, since the caller then still waits; the guard's
// time limit ends a wait that never ends.
constexpr char kWaitFor[] = "wait for ";

bool WaitsForTheCaller(const uint8_t* bytes, size_t size, std::string* out) {
    const size_t prefix = sizeof kWaitFor - 1;
    std::string flag(reinterpret_cast<const char*>(bytes) + prefix, size - prefix);
    while (access(flag.c_str(), F_OK) != 0) usleep(1000);
    out->append("waited");
    return true;
}

// The decoder the workers run in this program: the misbehaviour the file names, else an echo.
bool ByContent(const uint8_t* bytes, size_t size, const PlatformDecodeRequest& request,
               std::string* out, std::string* why) {
    if (size > sizeof kWaitFor - 1 && memcmp(bytes, kWaitFor, sizeof kWaitFor - 1) == 0)
        return WaitsForTheCaller(bytes, size, out);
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
        {folder + "/missing", strerror(ENOENT)},
        {folder + "/dangling", strerror(ENOENT)},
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

std::string workFlag;
int workRuns = 0;

void CreateWorkFlag() {
    ++workRuns;
    WriteText(workFlag, "");
}

// The caller's own work runs once a decode, while the worker decodes: a decoder that finishes
// only after that work started still comes back, with either way of starting the worker.
TEST(Guard, TheCallersWorkRunsWhileTheWorkerDecodes) {
    std::string folder = MakeFolder();
    ASSERT_FALSE(folder.empty());
    const std::string file = folder + "/asset";
    platformWhileDecoding = CreateWorkFlag;
    for (bool broker : {false, true}) {
        SCOPED_TRACE(broker ? "broker" : "caller");
        if (broker) PlatformStartDecoderBroker();
        workFlag = folder + (broker ? "/started-by-broker" : "/started-by-caller");
        workRuns = 0;
        WriteText(file, kWaitFor + workFlag);
        PlatformDecodeRequest request;
        request.kind = kDecodeImage;
        PlatformDecoded decoded;
        ASSERT_TRUE(PlatformDecodeFile(file.c_str(), request, &decoded)) << PlatformLastFailure();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(decoded.data), decoded.size), "waited");
        EXPECT_EQ(workRuns, 1);
        PlatformReleaseDecoded(&decoded);
    }
    platformWhileDecoding = nullptr;
    EXPECT_EQ(system(("rm -rf '" + folder + "'").c_str()), 0);
}

}  // namespace
