// The performance counter over CLOCK_MONOTONIC: counts are nanoseconds since boot.
#include "platform/win32/counter.h"

#include <cerrno>
#include <ctime>

// Serves Windows timing calls from the Linux clock; both queries must keep to 1000000000 counts a
// second, so 2500000 counts are 2.5 ms.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (!count) return FALSE;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    count->QuadPart = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (!frequency) return FALSE;
    frequency->QuadPart = 1000000000;
    return TRUE;
}

void Sleep(DWORD milliseconds) {
    timespec left = {static_cast<time_t>(milliseconds / 1000),
                     static_cast<long>(milliseconds % 1000) * 1000000};
    // An interrupted nanosleep stores the time remaining in left, so a signal does not shorten the
    // sleep.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
