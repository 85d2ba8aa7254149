// The high-resolution performance counter of our layer (Linux build only), over the monotonic
// clock in nanoseconds, and Sleep.
#pragma once

#include "platform/win32/types.h"

BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
// Suspends the thread for at least the given time.
void Sleep(DWORD milliseconds);
