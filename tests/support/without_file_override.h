// A scope in which this thread has no power to read or write past file permissions, so that an
// unreadable file or a read-only folder is so for the test even when it runs as root.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

struct WithoutFileOverride {
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved[2] = {}, lowered[2] = {};
    WithoutFileOverride() {
        syscall(SYS_capget, &header, saved);
        memcpy(lowered, saved, sizeof saved);
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        syscall(SYS_capset, &header, lowered);
    }
    ~WithoutFileOverride() { syscall(SYS_capset, &header, saved); }
};
