// The process entry of the Linux build: the program itself starts at WinMain.
#include "platform/decode/client.h"
#include "platform/win32/termination.h"
#include "platform/win32/window.h"

#include <dirent.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

void* Idle(void*) { return nullptr; }

// The software OpenGL driver starts a thread per processor for its rasterizer and does not
// check that they started: when the user's process limit refuses them, its teardown waits for
// them for ever. So the threads are tried first, and where they cannot all be made the driver
// is asked to draw on the calling thread alone, so that a start that fails for that same limit
// still ends.
void KeepTheDriverWithinTheProcessLimit() {
    long processors = std::min(std::max(sysconf(_SC_NPROCESSORS_ONLN), 1L), 32L);
    pthread_t threads[32];
    long made = 0;
    while (made < processors && pthread_create(&threads[made], nullptr, Idle, nullptr) == 0)
        ++made;
    for (long i = 0; i < made; ++i) pthread_join(threads[i], nullptr);
    if (made < processors) setenv("LP_NUM_THREADS", "0", 0);
}

// The program needs a few descriptors of its own at once (the display, the driver, its decoder's
// line, a file and its result): with fewer free, the display's or a file's open would fail for a
// reason that names something else.
constexpr int kDescriptorsNeeded = 16;

// How many more descriptors this process may open.
long FreeDescriptors() {
    rlimit limit = {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return LONG_MAX;
    DIR* open = opendir("/proc/self/fd");
    if (!open) return errno == EMFILE ? 0 : LONG_MAX;
    long count = -1;  // the listing's own descriptor
    while (dirent* entry = readdir(open))
        if (entry->d_name[0] != '.') ++count;
    closedir(open);
    return static_cast<long>(limit.rlim_cur) - count;
}

}  // namespace

int main() {
    long free = FreeDescriptors();
    if (free < kDescriptorsNeeded) {
        rlimit limit = {};
        getrlimit(RLIMIT_NOFILE, &limit);
        // Below what it needs besides its standard three, no shell's open files are to blame.
        if (limit.rlim_cur < static_cast<rlim_t>(kDescriptorsNeeded) + 3) {
            fprintf(stderr,
                    "spaceflight: cannot start: it may have only %llu open files (ulimit -n), "
                    "fewer than the %d it needs besides its standard three; raise the limit "
                    "(ulimit -n 1024) before starting it\n",
                    static_cast<unsigned long long>(limit.rlim_cur), kDescriptorsNeeded);
            return 1;
        }
        fprintf(stderr,
                "spaceflight: cannot start: %ld free of the %llu open files it may have "
                "(ulimit -n), fewer than the %d it needs; start it from a shell that does not "
                "hand it open files\n",
                free < 0 ? 0 : free, static_cast<unsigned long long>(limit.rlim_cur),
                kDescriptorsNeeded);
        return 1;
    }
    // Asset decoders run in workers forked from this broker, forked now while the program has
    // one thread (see decode/client.h).
    PlatformStartDecoderBroker();
    KeepTheDriverWithinTheProcessLimit();
    // Before SDL starts: it would install handlers of its own that only queue a quit event,
    // which nothing reads until the message loop runs.
    PlatformCatchTermination();
    // One line per message even when the output is a pipe or a log file.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    setvbuf(stderr, nullptr, _IOLBF, 0);
    char commandLine[] = "";
    return WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, SW_SHOWDEFAULT);
}
