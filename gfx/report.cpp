/*
 * Prints to stderr and returns; stopping is left to the caller.
 */
#include "gfx/report.h"

#include <cstdio>

void ReportStartupFailure(const char* what, const char* why) {
    fprintf(stderr, "spaceflight: cannot create %s: %s\n", what, why);
}
