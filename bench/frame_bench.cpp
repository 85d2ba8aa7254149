// The frame benchmark: the real start-up and the real frame, with the full dust field after the
// warp, in a window that is never shown. It prints the median and the spread (10th to 90th
// percentile) of the wall time and of the main thread's CPU time per frame, then the same CPU
// time with every OpenGL submission skipped: the CPU time spent outside OpenGL, and the wall
// time of frames whose dust stage draws nothing (what the clouds cost). It also counts the C++
// allocations made while frames run. A benchmark that prints figures, not a test.
//
// Usage: frame_bench [frames]   (run it in the run folder, where the assets are)
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <vector>

#include "app/frame.h"
#include "app/settings.h"
#include "app/shell.h"
#include "gfx/device.h"
#include "overlay/capture.h"
#include "platform/d3d9_internal.h"

namespace {

std::atomic<long> allocations{0};

double Seconds(clockid_t clock) {
    timespec now;
    clock_gettime(clock, &now);
    return now.tv_sec + now.tv_nsec * 1e-9;
}

struct Spread {
    double median, low, high;
};

Spread SpreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    auto at = [&](double q) { return values[(size_t)(q * (values.size() - 1))]; };
    return {at(0.5), at(0.1), at(0.9)};
}

void Print(const char* what, const Spread& s) {
    printf("  %-34s median %7.3f ms   10%%..90%% %7.3f .. %7.3f ms\n", what, s.median * 1e3,
           s.low * 1e3, s.high * 1e3);
}

struct Run {
    std::vector<double> wall, cpu;
    long allocations;
    int allocatingFrames;
};

Run RunFrames(int frames) {
    Run run;
    run.wall.reserve(frames);
    run.cpu.reserve(frames);
    run.allocatingFrames = 0;
    long before = allocations.load();
    for (int i = 0; i < frames; ++i) {
        long frameBefore = allocations.load();
        double wall0 = Seconds(CLOCK_MONOTONIC), cpu0 = Seconds(CLOCK_THREAD_CPUTIME_ID);
        RenderFrame();
        run.cpu.push_back(Seconds(CLOCK_THREAD_CPUTIME_ID) - cpu0);
        run.wall.push_back(Seconds(CLOCK_MONOTONIC) - wall0);
        if (allocations.load() != frameBefore) ++run.allocatingFrames;
    }
    run.allocations = allocations.load() - before;
    return run;
}

}  // namespace

void* operator new(size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

int main(int argc, char** argv) {
    int frames = argc > 1 ? atoi(argv[1]) : 300;
    if (frames < 10) frames = 10;
    HWND window = CreateMainWindow(GetModuleHandleA(NULL));
    if (!window || !InitGraphics(window, GetModuleHandleA(NULL))) return 1;
    CreateCaptureTarget();

    // Normal flight among the clouds: the warp is over, the field drawn in every frame.
    fovDegrees = 60.0f;
    RunFrames(20);

    Run full = RunFrames(frames);
    platformSkipGl = true;
    Run dry = RunFrames(frames);
    platformSkipGl = false;
    // The same frames with the dust stage drawing nothing: what the clouds cost.
    int fieldSize = dustCount;
    dustCount = 0;
    Run empty = RunFrames(frames);
    dustCount = fieldSize;

    printf("frame benchmark: %d frames, %d dust particles, 800x600, after the warp\n", frames,
           (int)dustParticles.size());
    Print("frame, wall time", SpreadOf(full.wall));
    Print("frame, main-thread CPU time", SpreadOf(full.cpu));
    Print("frame, CPU time outside OpenGL", SpreadOf(dry.cpu));
    Print("frame without the dust, wall time", SpreadOf(empty.wall));
    printf("  C++ allocations while frames ran: %ld, in %d of %d frames\n",
           full.allocations + dry.allocations, full.allocatingFrames + dry.allocatingFrames,
           2 * frames);
    ReleaseResources();
    return 0;
}
