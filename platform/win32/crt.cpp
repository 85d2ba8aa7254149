// The platform runtime's random generator and bounded formatter. See win32/crt.h.
#include "platform/win32/crt.h"

#include <cstdarg>
#include <cstdint>

namespace {
uint32_t randomState = 1;
}

// These replace the C library's rand and srand for the whole program, so that the dust field
// of one seed is the same on both platforms.
extern "C" void srand(unsigned int seed) noexcept { randomState = seed; }

extern "C" int rand(void) noexcept {
    randomState = randomState * 214013u + 2531011u;
    return static_cast<int>((randomState >> 16) & 0x7FFF);
}

int sprintf_s(char* buffer, size_t size, const char* format, ...) {
    if (!buffer || size == 0 || !format) return -1;
    va_list args;
    va_start(args, format);
    int length = vsnprintf(buffer, size, format, args);
    va_end(args);
    if (length < 0 || static_cast<size_t>(length) >= size) {
        buffer[0] = '\0';
        return -1;
    }
    return length;
}
