// A fault of each kind the sanitized suite relies on being told about, one per argument: "leak"
// loses a block, "overflow" writes past a heap block, "undefined" overflows a signed int, "none"
// does nothing wrong. The sanitized run starts each one first, so that a suite that passes is
// known to have had its sanitizers live.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static void* volatile lost;

int main(int argc, char** argv) {
    const char* fault = argc > 1 ? argv[1] : "none";
    if (strcmp(fault, "leak") == 0) {
        lost = malloc(64);
        lost = nullptr;
    } else if (strcmp(fault, "overflow") == 0) {
        // The size is known only at run time, so that the heap check sees it, not a static one.
        size_t size = 6 + (size_t)argc;
        volatile char* block = static_cast<volatile char*>(malloc(size));
        block[size] = 1;
        free(const_cast<char*>(block));
    } else if (strcmp(fault, "undefined") == 0) {
        volatile int big = INT_MAX;
        volatile int sum = big + argc;
        (void)sum;
    } else if (strcmp(fault, "none") != 0) {
        fprintf(stderr, "sanitizer_probe: unknown fault \"%s\": use leak, overflow, undefined or none\n", fault);
        return 2;
    }
    return 0;
}
