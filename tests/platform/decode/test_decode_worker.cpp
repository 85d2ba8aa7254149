// Where the decoders put their bytes: PlatformDecodeOutput keeps to the std::string operations
// they use, both as plain memory and as the worker's memfd grown in place. Each sequence of
// operations runs on a std::string too, and the two must hold the same bytes: after every step
// in-process, and in what comes back from a worker, forked directly and by the broker.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/decode/client.h"
#include "platform/decode/worker.h"
#include "platform/failure/failure.h"

namespace {

enum OpKind { kAppend, kAppendOwn, kResize, kReserve, kClear, kWrite };

struct Op {
    OpKind kind;
    size_t a = 0;  // append, write: how many bytes; resize, reserve: the size; own: from where
    size_t b = 0;  // own: how many (0: all from `a` on); write: where the first one goes
    int repeat = 1;  // a write's repeats go one after the other
};

struct Sequence {
    const char* what;
    std::vector<Op> ops;
};

// Bytes that differ from step to step, so that a lost or misplaced piece shows.
std::string Pattern(size_t count, size_t seed) {
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 7 + 1) % 251);
    return bytes;
}

const std::vector<Sequence> sequences = {
    {"appends grow it through many sizes", {{kAppend, 1000, 0, 3000}}},
    {"a resize adds zeros, also over bytes a larger size held",
     {{kAppend, 5000}, {kResize, 10}, {kResize, 3000}, {kResize, 1 << 20}}},
    {"after clear a resize reads zero",
     {{kAppend, 70000}, {kClear}, {kResize, 50000}, {kAppend, 9}}},
    {"reserve keeps the bytes and the size", {{kAppend, 3}, {kReserve, 1 << 20}, {kAppend, 5}}},
    {"rows written through data() after one resize, as an image decoder does",
     {{kAppend, 16}, {kResize, 16 + 256 * 1024}, {kWrite, 1024, 16, 256}}},
    {"appending its own bytes while it grows",
     {{kAppend, 10}, {kAppendOwn, 0, 0, 16}, {kAppendOwn, 3, 7, 1}}},
    {"nothing at all", {}},
};

// Runs the `i`th repeat of an operation; `step` numbers it in the sequence, for the pattern.
template <typename Buffer>
void Apply(const Op& op, int i, int step, Buffer* out) {
    switch (op.kind) {
    case kAppend: {
        const std::string bytes = Pattern(op.a, step);
        out->append(bytes.data(), bytes.size());
        break;
    }
    case kAppendOwn: out->append(out->data() + op.a, op.b ? op.b : out->size() - op.a); break;
    case kResize: out->resize(op.a); break;
    case kReserve: out->reserve(op.a); break;
    case kClear: out->clear(); break;
    case kWrite: {
        const std::string bytes = Pattern(op.a, step);
        memcpy(out->data() + op.b + static_cast<size_t>(i) * op.a, bytes.data(), bytes.size());
        break;
    }
    }
}

// Where two runs of bytes first differ, or -1: a short message for a long buffer.
long FirstDifference(const char* a, const char* b, size_t size) {
    if (memcmp(a, b, size) == 0) return -1;
    for (size_t i = 0; i < size; ++i)
        if (a[i] != b[i]) return static_cast<long>(i);
    return -1;
}

template <typename Buffer>
void RunSequence(const Sequence& sequence, Buffer* out, std::string* expected = nullptr) {
    int step = 0;
    for (const Op& op : sequence.ops)
        for (int i = 0; i < op.repeat; ++i, ++step) {
            Apply(op, i, step, out);
            if (expected) {
                Apply(op, i, step, expected);
                ASSERT_EQ(out->size(), expected->size()) << "step " << step;
                ASSERT_EQ(FirstDifference(out->data(), expected->data(), expected->size()), -1)
                    << "step " << step;
            }
        }
}

std::string Expected(const Sequence& sequence) {
    std::string expected;
    RunSequence(sequence, &expected);
    return expected;
}

// The workers of this program run the sequence the file names.
bool BySequence(const uint8_t* bytes, size_t size, const PlatformDecodeRequest&,
                PlatformDecodeOutput* out, std::string* why) {
    for (const Sequence& sequence : sequences)
        if (size == strlen(sequence.what) && memcmp(bytes, sequence.what, size) == 0) {
            RunSequence(sequence, out);
            return true;
        }
    *why = "no such sequence";
    return false;
}

const bool hooked = (platformDecoderOverride = BySequence, true);

TEST(GuardOutput, InMemoryItHoldsWhatAStringHoldsAfterEveryStep) {
    for (const Sequence& sequence : sequences) {
        SCOPED_TRACE(sequence.what);
        PlatformDecodeOutput out;
        std::string expected;
        RunSequence(sequence, &out, &expected);
        EXPECT_NE(out.data(), nullptr);
    }
}

void ExpectWorkersGiveTheStringsBytes() {
    char folder[] = "/tmp/guard_output_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/asset";
    for (const Sequence& sequence : sequences) {
        SCOPED_TRACE(sequence.what);
        FILE* f = fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs(sequence.what, f);
        fclose(f);
        PlatformDecodeRequest request;
        request.kind = kDecodeImage;
        PlatformDecoded decoded;
        ASSERT_TRUE(PlatformDecodeFile(file.c_str(), request, &decoded)) << PlatformLastFailure();
        const std::string expected = Expected(sequence);
        ASSERT_EQ(decoded.size, expected.size());
        EXPECT_EQ(FirstDifference(reinterpret_cast<const char*>(decoded.data), expected.data(),
                                  expected.size()),
                  -1);
        PlatformReleaseDecoded(&decoded);
    }
    unlink(file.c_str());
    rmdir(folder);
}

TEST(GuardOutput, AWorkersMemfdHoldsWhatAStringHolds) {
    ExpectWorkersGiveTheStringsBytes();
    PlatformStartDecoderBroker();
    ExpectWorkersGiveTheStringsBytes();
}

}  // namespace
