// The wire between the processes of the guarded decoding, on its own: messages pass whole with
// their descriptors or not at all (cut short, too long, more descriptors than a message may
// carry, the other end gone), no descriptor is left open that the receiver was not told of, and
// the result's memfd reads back what was written, and once sealed takes no more.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "platform/decode/wire.h"

using namespace decode;

namespace {

int OpenDescriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir)) ++count;
        closedir(dir);
    }
    return count;
}

class Wire : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
    }
    void TearDown() override {
        for (int fd : ends)
            if (fd >= 0) close(fd);
    }
    // Sends `count` descriptors in one message, as SendWithFds cannot (it carries two at most).
    void SendRaw(const void* data, size_t size, const int* fds, int count) {
        iovec part = {const_cast<void*>(data), size};
        msghdr message = {};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        char control[CMSG_SPACE(8 * sizeof(int))] = {};
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(count * sizeof(int));
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(count * sizeof(int));
        std::memcpy(CMSG_DATA(header), fds, count * sizeof(int));
        ASSERT_EQ(sendmsg(ends[0], &message, 0), static_cast<ssize_t>(size));
    }
    int ends[2] = {-1, -1};
};

TEST_F(Wire, AMessageArrivesWholeWithItsTwoDescriptors) {
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    const BrokerRequest sent = {{kDecodeImage, 2048}, 12345};
    ASSERT_TRUE(SendWithFds(ends[0], &sent, sizeof sent, pipeFds, 2));
    close(pipeFds[0]);
    close(pipeFds[1]);
    BrokerRequest got = {};
    int fds[2] = {-1, -1}, count = -1;
    ASSERT_TRUE(ReceiveWithFds(ends[1], &got, sizeof got, fds, &count));
    ASSERT_EQ(count, 2);
    EXPECT_EQ(got.request.kind, static_cast<uint32_t>(kDecodeImage));
    EXPECT_EQ(got.request.largestTexture, 2048u);
    EXPECT_EQ(got.fileSize, 12345u);
    // The descriptors are the pipe's two ends, and closed on exec.
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    char byte = 0;
    EXPECT_EQ(read(fds[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'x');
    EXPECT_TRUE(fcntl(fds[0], F_GETFD) & FD_CLOEXEC);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(Wire, AMessageOfAnotherSizeIsRefused) {
    const char shortMessage[8] = {};
    ASSERT_TRUE(SendWithFds(ends[0], shortMessage, sizeof shortMessage, nullptr, 0));
    const char longMessage[32] = {};
    ASSERT_TRUE(SendWithFds(ends[0], longMessage, sizeof longMessage, nullptr, 0));
    char got[16];
    int fds[2], count = -1;
    EXPECT_FALSE(ReceiveWithFds(ends[1], got, sizeof got, fds, &count)) << "cut short";
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(ReceiveWithFds(ends[1], got, sizeof got, fds, &count)) << "too long";
    EXPECT_EQ(count, 0);
}

TEST_F(Wire, MoreDescriptorsThanAMessageCarriesAreRefusedAndNoneLeftOpen) {
    const int before = OpenDescriptors();
    int pipes[3][2];
    int sent[3];
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(pipe2(pipes[i], O_CLOEXEC), 0);
        sent[i] = pipes[i][0];
    }
    const uint64_t data = 7;
    SendRaw(&data, sizeof data, sent, 3);
    for (auto& pipe : pipes) {
        close(pipe[0]);
        close(pipe[1]);
    }
    uint64_t got = 0;
    int fds[2] = {-1, -1}, count = -1;
    EXPECT_FALSE(ReceiveWithFds(ends[1], &got, sizeof got, fds, &count));
    // The receiver is told of what it holds, so that it can close it; the rest never stays open.
    ASSERT_LE(count, 2);
    for (int i = 0; i < count; ++i) close(fds[i]);
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(Wire, TheOtherEndGoneIsTheEnd) {
    close(ends[0]);
    ends[0] = -1;
    char got[16];
    int fds[2], count = -1;
    EXPECT_FALSE(ReceiveWithFds(ends[1], got, sizeof got, fds, &count));
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(SendWithFds(ends[1], got, sizeof got, nullptr, 0)) << "no SIGPIPE, a refusal";
}

TEST(WireResult, TheMemfdReadsBackAndOnceSealedTakesNoMore) {
    int memfd = memfd_create("result", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    ASSERT_GE(memfd, 0);
    EXPECT_FALSE(HeadWritten(memfd)) << "an empty result has no head";
    const char payload[] = "decoded bytes";
    ASSERT_TRUE(WriteAll(memfd, payload, sizeof payload, sizeof(ResultHead)));
    EXPECT_FALSE(HeadWritten(memfd)) << "the head is written last";
    const ResultHead head = {kResultMagic, 1, 0, sizeof payload};
    ASSERT_TRUE(WriteAll(memfd, &head, sizeof head, 0));
    EXPECT_TRUE(HeadWritten(memfd));
    char back[sizeof payload] = {};
    ASSERT_TRUE(ReadAll(memfd, back, sizeof back, sizeof(ResultHead)));
    EXPECT_STREQ(back, payload);
    EXPECT_FALSE(ReadAll(memfd, back, sizeof back, sizeof(ResultHead) + 1)) << "past the end";

    ASSERT_TRUE(SealResult(memfd));
    EXPECT_FALSE(WriteAll(memfd, "x", 1, 0)) << "a sealed result changed";
    EXPECT_NE(ftruncate(memfd, 0), 0) << "a sealed result shrank";
    close(memfd);
}

TEST(WireResult, AResultMappedForWritingCannotBeSealed) {
    int memfd = memfd_create("result", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    ASSERT_GE(memfd, 0);
    ASSERT_EQ(ftruncate(memfd, 4096), 0);
    void* mapping = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, memfd, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    EXPECT_FALSE(SealResult(memfd));
    munmap(mapping, 4096);
    EXPECT_TRUE(SealResult(memfd));
    close(memfd);
}

}  // namespace
