// The messages and descriptors between the processes of the guarded decoding. See decode/wire.h.
#include "platform/decode/wire.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace decode {

// Works by position (pwrite), so the descriptor's own file offset, which forked processes share,
// plays no part. After a short write the rest goes on where it stopped: 10 bytes at offset 24 with
// 4 written leave 6 for offset 28.
bool WriteAll(int fd, const void* data, size_t size, off_t offset) {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t written = pwrite(fd, at, size, offset);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        at += written;
        size -= static_cast<size_t>(written);
        offset += written;
    }
    return true;
}

bool ReadAll(int fd, void* data, size_t size, off_t offset) {
    char* at = static_cast<char*>(data);
    while (size > 0) {
        ssize_t got = pread(fd, at, size, offset);
        if (got < 0 && errno == EINTR) continue;
        // Zero is end of file: a file shorter than `size` fails here, and errno is then not set by
        // the read.
        if (got <= 0) return false;
        at += got;
        size -= static_cast<size_t>(got);
        offset += got;
    }
    return true;
}

// Works only on a memfd created to allow sealing. On failure Supervise waits for the worker's exit
// instead of handing its pid back.
bool SealResult(int resultFd) {
    return fcntl(resultFd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE) == 0;
}

// A memfd still empty fails the read; one lengthened but without its head reads as zeros, which do
// not match the magic.
bool HeadWritten(int resultFd) {
    ResultHead head = {};
    return ReadAll(resultFd, &head, sizeof head, 0) && head.magic == kResultMagic;
}

bool SendWithFds(int socket, const void* data, size_t size, const int* fds, int count) {
    iovec part = {const_cast<void*>(data), size};
    msghdr message = {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    char control[CMSG_SPACE(2 * sizeof(int))] = {};
    if (count > 0) {
        message.msg_control = control;
        // Without descriptors no control data is attached at all. The length must fit `count`,
        // since a zeroed remainder could be taken for a malformed header.
        message.msg_controllen = CMSG_SPACE(count * sizeof(int));
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(count * sizeof(int));
        memcpy(CMSG_DATA(header), fds, count * sizeof(int));
    }
    ssize_t sent;
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that would end the
    // process.
    do sent = sendmsg(socket, &message, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(size);
}

// Descriptors counted in *count are open and the caller's to close, even when this returns false.
bool ReceiveWithFds(int socket, void* data, size_t size, int* fds, int* count) {
    iovec part = {data, size};
    msghdr message = {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    char control[CMSG_SPACE(2 * sizeof(int))] = {};
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got;
    // Close-on-exec is set as the descriptors arrive, leaving no moment in which an exec could
    // inherit them.
    do got = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    while (got < 0 && errno == EINTR);
    *count = 0;
    for (cmsghdr* h = CMSG_FIRSTHDR(&message); h; h = CMSG_NXTHDR(&message, h)) {
        if (h->cmsg_level != SOL_SOCKET || h->cmsg_type != SCM_RIGHTS) continue;
        // With 64-bit alignment, two descriptors give cmsg_len 24 and CMSG_LEN(0) 16, so (24 - 16)
        // / 4 = 2.
        int n = static_cast<int>((h->cmsg_len - CMSG_LEN(0)) / sizeof(int));
        for (int i = 0; i < n; ++i) {
            int fd;
            memcpy(&fd, CMSG_DATA(h) + i * sizeof(int), sizeof fd);
            if (*count < 2) fds[(*count)++] = fd;
            else close(fd);
        }
    }
    // The flags catch what the size cannot: a longer message cut to exactly `size` bytes, or
    // descriptors dropped for lack of room.
    return got == static_cast<ssize_t>(size) && !(message.msg_flags & (MSG_TRUNC | MSG_CTRUNC));
}

}  // namespace decode
