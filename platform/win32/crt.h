// Runtime-library pieces of our layer (Linux build only).
// rand and srand are the platform runtime's generator (state = state * 214013 + 2531011, result
// bits 16 to 30, 0 to 32767), defined here so that one seed lays out one dust field on both
// platforms; glibc's own would yield 0 to 2^31-1. sprintf_s is the bounded formatter that
// glibc lacks: it always terminates the buffer and returns -1 when the text does not fit.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>

int sprintf_s(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
