// What the benchmarks read of their own process: clocks, the time since the kernel started it,
// and its resident memory. Shared by frame_bench and the plain_gl yardstick, so that both
// measure alike.
#pragma once

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

inline double Seconds(clockid_t clock) {
    timespec now;
    clock_gettime(clock, &now);
    return now.tv_sec + now.tv_nsec * 1e-9;
}

// Seconds since the kernel started this process (its start time has a resolution of a tick).
inline double SinceProcessStart() {
    FILE* file = fopen("/proc/self/stat", "r");
    if (!file) return -1.0;
    char text[1024] = "";
    size_t length = fread(text, 1, sizeof text - 1, file);
    fclose(file);
    text[length] = 0;
    const char* field = strrchr(text, ')');  // the command name may hold spaces
    unsigned long long start = 0;
    if (!field || sscanf(field + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d "
                                    "%*d %*d %*d %*d %*d %llu", &start) != 1)
        return -1.0;
    return Seconds(CLOCK_BOOTTIME) - static_cast<double>(start) / sysconf(_SC_CLK_TCK);
}

// A "Key: N kB" line of a /proc file in megabytes, -1 where it cannot be read.
inline double ProcFileMegabytes(const char* path, const char* key) {
    FILE* file = fopen(path, "r");
    if (!file) return -1.0;
    char line[256];
    double value = -1.0;
    size_t keyLength = strlen(key);
    while (fgets(line, sizeof line, file))
        if (strncmp(line, key, keyLength) == 0 && line[keyLength] == ':')
            value = atof(line + keyLength + 1) / 1024.0;
    fclose(file);
    return value;
}

// A line of /proc/self/status in megabytes (VmRSS now, VmHWM the peak).
inline double StatusMegabytes(const char* key) { return ProcFileMegabytes("/proc/self/status", key); }
