// The frame benchmark: the real start-up, step by step, and the real frame in a window that is
// never shown. A benchmark that prints figures, not a test. It prints:
//   - each start-up step's wall time and the resident memory after it, and the time from
//     process start to the end of the first frame;
//   - per frame (median and 10th..90th percentile): normal flight after the warp with the full
//     dust field, the empty frame (clear and present), flight inside the field (clouds 150 to
//     380 units from the eye, most of them faded out), the frame without dust, the main
//     thread's CPU time and that time with every OpenGL submission skipped (the CPU time spent
//     outside OpenGL);
//   - the fragment-shader invocations of each kind of frame, where the driver offers pipeline
//     statistics; the C++ allocations made while frames ran; the peak resident memory.
// The dust field is laid out from a fixed seed, so runs and builds see the same field.
//
// Usage: frame_bench [frames [assets|cpu|startup]]   (run it in the run folder, where the assets
// are); with "assets" it then times each asset file's load on its own (which raises the peak
// memory); with "cpu" it runs only the frames with OpenGL skipped and prints their CPU time;
// with "startup" it stops after the first frame (for profiling the start-up alone).
#include <epoxy/gl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <unistd.h>
#include <vector>

#include "app/frame.h"
#include "bench/process_figures.h"
#include "state/settings.h"
#include "app/shell.h"
#include "flight/camera.h"
#include "gfx/assets.h"
#include "gfx/device.h"
#include "gfx/lights.h"
#include "input/input.h"
#include "overlay/capture.h"
#include "platform/d3d9/internal.h"
#include "platform/decode/client.h"
#include "scene/dust_field.h"
#include "scene/dust_particle.h"

namespace {

std::atomic<long> allocations{0};

double stepStart;

void Step(const char* what) {
    double now = Seconds(CLOCK_MONOTONIC);
    printf("  %-34s %8.1f ms   resident %6.1f MB\n", what, (now - stepStart) * 1e3,
           StatusMegabytes("VmRSS"));
    stepStart = now;
}

struct Spread {
    double median, low, high;
};

Spread SpreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    auto at = [&](double q) { return values[(size_t)(q * (values.size() - 1))]; };
    return {at(0.5), at(0.1), at(0.9)};
}

void Print(const char* what, const std::vector<double>& values) {
    Spread s = SpreadOf(values);
    printf("  %-34s median %7.3f ms   10%%..90%% %7.3f .. %7.3f ms\n", what, s.median * 1e3,
           s.low * 1e3, s.high * 1e3);
}

struct Run {
    std::vector<double> wall, cpu;
    long allocations;
    int allocatingFrames;
};

// Only clear and present: what a frame costs before anything is drawn.
void EmptyFrame() {
    device->BeginScene();
    device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->EndScene();
    device->Present(NULL, NULL, NULL, NULL);
}

Run RunFrames(int frames, void (*frame)() = RenderFrame) {
    Run run;
    run.wall.reserve(frames);
    run.cpu.reserve(frames);
    run.allocatingFrames = 0;
    long before = allocations.load();
    for (int i = 0; i < frames; ++i) {
        long frameBefore = allocations.load();
        double wall0 = Seconds(CLOCK_MONOTONIC), cpu0 = Seconds(CLOCK_THREAD_CPUTIME_ID);
        frame();
        run.cpu.push_back(Seconds(CLOCK_THREAD_CPUTIME_ID) - cpu0);
        run.wall.push_back(Seconds(CLOCK_MONOTONIC) - wall0);
        if (allocations.load() != frameBefore) ++run.allocatingFrames;
    }
    run.allocations = allocations.load() - before;
    return run;
}

// Fragment-shader invocations of one frame (median of a few), or -1 where the driver has no
// pipeline statistics.
double FragmentsPerFrame(void (*frame)()) {
    if (!epoxy_has_gl_extension("GL_ARB_pipeline_statistics_query")) return -1.0;
    GLuint query = 0;
    glGenQueries(1, &query);
    std::vector<double> counts;
    for (int i = 0; i < 9; ++i) {
        glBeginQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB, query);
        frame();
        glEndQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB);
        GLuint64 count = 0;
        glGetQueryObjectui64v(query, GL_QUERY_RESULT, &count);
        counts.push_back(static_cast<double>(count));
    }
    glDeleteQueries(1, &query);
    return SpreadOf(counts).median;
}

void PrintFragments(const char* what, double count) {
    if (count < 0)
        printf("  %-34s (the driver offers no pipeline statistics)\n", what);
    else
        printf("  %-34s %10.0f\n", what, count);
}

// Flight inside the field: the first 28 clouds moved around the eye, 24 of them within 200
// units (faded out entirely, as the clouds one flies through are) and 4 further out, from 240 to
// 380 units (faint to full); returns their old places.
std::vector<D3DXVECTOR3> MoveCloudsAroundTheEye() {
    std::vector<D3DXVECTOR3> saved;
    D3DXVECTOR3 eye(-position.x, -position.y, -position.z);
    const float further[4] = {240.0f, 270.0f, 320.0f, 380.0f};
    for (int i = 0; i < 28 && i < (int)dustParticles.size(); ++i) {
        saved.push_back(dustParticles[i]->center);
        float distance = i < 24 ? 150.0f + 2.0f * i : further[i - 24];
        float across = 0.4f * std::sin(i * 2.4f), up = 0.3f * std::cos(i * 1.7f);
        D3DXVECTOR3 direction = axisForward + across * axisRight + up * axisDown;
        direction *= 1.0f / D3DXVec3Length(&direction);
        dustParticles[i]->center = eye + distance * direction;
        dustParticles[i]->drift = D3DXVECTOR3(0, 0, 0);
    }
    return saved;
}

bool StartUpStepByStep() {
    HINSTANCE instance = GetModuleHandleA(NULL);
    stepStart = Seconds(CLOCK_MONOTONIC);
    printf("start-up, step by step (wall time, resident memory after the step):\n");
    HWND window = CreateMainWindow(instance);
    if (!window) return false;
    Step("window");
    // The steps of the shell's StartUp, one by one.
    if (!CreateGraphicsDevice(window)) return false;
    Step("device");
    if (!LoadAssets()) return false;
    Step("assets (4 meshes, 5 images)");
    SetupLights();
    SetStandingStates();
    ResetCamera();
    if (!CreateHudFont()) return false;
    Step("lights, states, font");
    srand(1797917053u);
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    counterFrequency = (double)frequency.QuadPart;
    CreateInputDevices(window, instance);
    Step("input devices");
    CreateDustField();
    Step("dust field");
    CreateCaptureTarget();
    Step("capture target");
    RenderFrame();
    glFinish();
    Step("first frame");
    printf("  %-34s %8.1f ms (from process start; the clock ticks in %.0f ms)\n",
           "time to the first frame", SinceProcessStart() * 1e3, 1e3 / sysconf(_SC_CLK_TCK));
    return true;
}

// Each asset file loaded once more on its own (file cache warm), released at once.
void TimeEachAsset() {
    const char* const meshes[4] = {"inverse_ball_billboard.x", "inverse_ball3.x", "Ship1.x",
                                   "Dust_Lo.x"};
    const char* const images[5] = {"images/starfield3.png", "images/galaxy_core.jpg",
                                   "images/galaxyclean.jpg", "images/shipshade.jpg",
                                   "images/dustcloud.jpg"};
    printf("each asset loaded again on its own:\n");
    for (const char* file : meshes) {
        double t0 = Seconds(CLOCK_MONOTONIC);
        LPD3DXMESH mesh = NULL;
        DWORD count = 0;
        D3DXLoadMeshFromXA(file, D3DXMESH_SYSTEMMEM, device, NULL, NULL, NULL, &count, &mesh);
        glFinish();
        printf("  %-34s %8.1f ms\n", file, (Seconds(CLOCK_MONOTONIC) - t0) * 1e3);
        if (mesh) mesh->Release();
    }
    // Each image's whole cost: its levels written before the load returns, as they are for a
    // texture that is used (one released at once would drop its queued levels unwritten).
    platformImmediateUploads = true;
    for (const char* file : images) {
        double t0 = Seconds(CLOCK_MONOTONIC);
        LPDIRECT3DTEXTURE9 texture = NULL;
        D3DXCreateTextureFromFileA(device, file, &texture);
        glFinish();
        printf("  %-34s %8.1f ms\n", file, (Seconds(CLOCK_MONOTONIC) - t0) * 1e3);
        if (texture) texture->Release();
    }
    platformImmediateUploads = false;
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
    // As the program's entry does: the decoders' broker forked while the process has one thread.
    PlatformStartDecoderBroker(DECODER_PATH);
    int frames = argc > 1 ? atoi(argv[1]) : 300;
    if (frames < 10) frames = 10;
    bool timeAssets = argc > 2 && strcmp(argv[2], "assets") == 0;
    bool cpuOnly = argc > 2 && strcmp(argv[2], "cpu") == 0;
    if (!StartUpStepByStep()) return 1;
    if (argc > 2 && strcmp(argv[2], "startup") == 0) {
        ReleaseResources();
        return 0;
    }

    // Normal flight among the clouds: the warp is over, the field drawn in every frame; the
    // ship at rest, so that every run sees the same view whatever its frame times.
    fovDegrees = 60.0f;
    pitchRate = yawRate = rollRate = 0.0f;
    RunFrames(20);
    if (cpuOnly) {
        // The CPU time outside OpenGL alone, with no frames drawn before it whose work the
        // driver's threads may still be doing.
        platformSkipGl = true;
        Run dry = RunFrames(frames);
        platformSkipGl = false;
        Print("frame, CPU time outside OpenGL", dry.cpu);
        ReleaseResources();
        return 0;
    }
    Run full = RunFrames(frames);
    double fullFragments = FragmentsPerFrame(RenderFrame);
    platformSkipGl = true;
    Run dry = RunFrames(frames);
    platformSkipGl = false;

    Run empty = RunFrames(frames, EmptyFrame);
    double emptyFragments = FragmentsPerFrame(EmptyFrame);

    // The same frames with the dust stage drawing nothing: what the clouds cost.
    int fieldSize = dustCount;
    dustCount = 0;
    Run noDust = RunFrames(frames);
    double noDustFragments = FragmentsPerFrame(RenderFrame);
    dustCount = fieldSize;

    std::vector<D3DXVECTOR3> saved = MoveCloudsAroundTheEye();
    Run inside = RunFrames(frames);
    double insideFragments = FragmentsPerFrame(RenderFrame);
    for (size_t i = 0; i < saved.size(); ++i) dustParticles[i]->center = saved[i];

    printf("frame benchmark: %d frames, %d dust particles, 800x600, after the warp\n", frames,
           (int)dustParticles.size());
    Print("frame, wall time", full.wall);
    Print("frame, main-thread CPU time", full.cpu);
    Print("frame, CPU time outside OpenGL", dry.cpu);
    Print("empty frame (clear, present)", empty.wall);
    Print("frame inside the field", inside.wall);
    Print("frame without the dust, wall time", noDust.wall);
    printf("fragment-shader invocations per frame:\n");
    PrintFragments("frame", fullFragments);
    PrintFragments("empty frame", emptyFragments);
    PrintFragments("frame inside the field", insideFragments);
    PrintFragments("frame without the dust", noDustFragments);
    printf("  C++ allocations while frames ran: %ld, in %d of %d frames\n",
           full.allocations + dry.allocations, full.allocatingFrames + dry.allocatingFrames,
           2 * frames);
    printf("peak resident memory: %.1f MB\n", StatusMegabytes("VmHWM"));
    if (timeAssets) TimeEachAsset();
    ReleaseResources();
    return 0;
}
