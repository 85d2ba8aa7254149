// The layer's last failure reason. See failure/failure.h.
#include "platform/failure/failure.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

char lastFailure[512] = "no failure recorded";

}  // namespace

// Formats into a scratch buffer first: a reason may be built from the one recorded before.
void PlatformSetFailure(const char* format, ...) {
    char text[sizeof lastFailure];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    memcpy(lastFailure, text, sizeof text);
}

const char* PlatformLastFailure() { return lastFailure; }
