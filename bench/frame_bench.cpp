// The frame benchmark: the real start-up, step by step, and the real frame in a window that is
// never shown. A benchmark that prints figures, not a test. It prints:
//   - each start-up step's wall time and the resident memory after it, and the time from
//     process start to the end of the first frame;
//   - per frame (median and 10th..90th percentile): normal flight after the warp with the full
//     dust field, the ship at rest and yawing (by the same angle every frame), the empty frame (clear and present), the backdrop alone (its two spheres,
//     cleared and presented), flight inside the field (clouds 150 to
//     380 units from the eye, most of them faded out), the frame without dust, the main
//     thread's CPU time and that time with every OpenGL submission skipped (the CPU time spent
//     outside OpenGL);
//   - the fragment-shader invocations of each kind of frame, where the driver offers pipeline
//     statistics; the C++ allocations made while frames ran; the peak resident memory.
// The dust field is laid out from a fixed seed, so runs and builds see the same field.
//
// Usage: frame_bench [frames [assets|cpu|startup|clouds=N]]   (run it in the run folder, where
// the assets are); with "assets" it then times each asset file's load on its own (which raises
// the peak memory); with "cpu" it runs only the frames with OpenGL skipped and prints their CPU
// time; with "startup" it stops after the first frame (for profiling the start-up alone); with
// "clouds=N" the dust field has N clouds. With PLAIN_GL_SCENE=FILE set it writes the frame in
// flight's scene there, for plain_gl to draw the same picture.
#include <epoxy/gl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <dirent.h>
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
#include "overlay/hud.h"
#include "flight/rotation.h"
#include "flight/thrust.h"
#include "platform/d3d9/batch.h"
#include "platform/d3d9/internal.h"
#include "platform/decode/client.h"
#include "scene/backdrop.h"
#include "scene/dust_field.h"
#include "scene/dust_particle.h"
#include "scene/dust_stage.h"
#include "scene/warp.h"

namespace {

std::atomic<long> allocations{0};

double stepStart;

// The turn of a yawing flight: the same angle every frame, whatever the frame's time, so that
// every run and the yardstick see the same views.
const float kYawPerFrame = 0.004f;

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
    std::vector<double> wall, cpu, allCpu;  // allCpu: every thread's, the driver's too
    long allocations;
    int allocatingFrames;
    double drawsSent, glDraws;  // per frame: draws that reached GL's side, GL draw calls
    double depthTestsLeftOut;   // per frame: GL draws sent without their needless depth test
};

// Writes the scene of the next frame in flight for plain_gl (PLAIN_GL_SCENE), so that the
// yardstick draws the same picture: the view, the projection, the backdrop's world, the turn
// of a yawing frame and, for every cloud, its fade level (0..255) and world, every matrix as
// the device holds it (16 floats, row by row). The yardstick draws the clouds the dust stage
// would, those whose centre projects in front of the far plane, in each frame's view.
bool WriteSceneForPlain(const char* path) {
    FILE* file = fopen(path, "w");
    if (!file) {
        fprintf(stderr, "frame_bench: cannot write the scene file %s\n", path);
        return false;
    }
    auto put = [file](const char* name, const D3DXMATRIX& m) {
        fprintf(file, "%s", name);
        for (int i = 0; i < 16; ++i) fprintf(file, " %.9g", (&m._11)[i]);
        fprintf(file, "\n");
    };
    D3DXMATRIX matrix;
    device->GetTransform(D3DTS_VIEW, &matrix);
    put("view", matrix);
    device->GetTransform(D3DTS_PROJECTION, &matrix);
    put("projection", matrix);
    BuildBackdropWorld(&matrix);
    put("backdrop", matrix);
    D3DXQUATERNION turn;
    D3DXQuaternionRotationYawPitchRoll(&turn, kYawPerFrame, 0.0f, 0.0f);
    D3DXMatrixRotationQuaternion(&matrix, &turn);
    put("turn", matrix);
    int count = std::min(dustCount, (int)dustParticles.size());
    for (int i = 0; i < count; ++i) {
        DustParticle* particle = dustParticles[i];
        particle->UpdateTransform(device, false);
        char name[32];
        snprintf(name, sizeof name, "cloud %d", DustFadeLevel(DistanceFromEye(particle)));
        device->GetTransform(D3DTS_WORLD, &matrix);
        put(name, matrix);
    }
    return fclose(file) == 0;
}

// Only clear and present: what a frame costs before anything is drawn.
void EmptyFrame() {
    device->BeginScene();
    device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->EndScene();
    device->Present(NULL, NULL, NULL, NULL);
}

// A frame of the app's as RenderFrame draws it, the ship yawing by kYawPerFrame.
void YawingFrame() {
    ReadFrameInput();
    BeginFrame();
    ApplyFlightControls();
    IntegratePosition();
    UpdateShipLight();
    // The camera turns by rate x 60 / framesPerSecond.
    yawRate = kYawPerFrame;
    pitchRate = rollRate = 0.0f;
    framesPerSecond = 60.0f;
    UpdateCamera();
    DrawFrameScene();
    DrawFrameOverlay();
    EndFrame();
}

// The backdrop alone (clear, the two spheres, Present): set beside the yardstick's backdrop.
void BackdropFrame() {
    device->BeginScene();
    device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    UpdateCamera();
    ApplyProjection();
    DrawBackdrop();
    device->EndScene();
    device->Present(NULL, NULL, NULL, NULL);
}

Run RunFrames(int frames, void (*frame)() = RenderFrame) {
    Run run;
    run.wall.reserve(frames);
    run.cpu.reserve(frames);
    run.allCpu.reserve(frames);
    run.allocatingFrames = 0;
    long before = allocations.load();
    long sent = platformDrawsSent, glDraws = platformGlDrawCalls;
    long leftOut = platformDepthTestsLeftOut;
    for (int i = 0; i < frames; ++i) {
        long frameBefore = allocations.load();
        double wall0 = Seconds(CLOCK_MONOTONIC), cpu0 = Seconds(CLOCK_THREAD_CPUTIME_ID);
        double all0 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
        frame();
        run.cpu.push_back(Seconds(CLOCK_THREAD_CPUTIME_ID) - cpu0);
        run.allCpu.push_back(Seconds(CLOCK_PROCESS_CPUTIME_ID) - all0);
        run.wall.push_back(Seconds(CLOCK_MONOTONIC) - wall0);
        if (allocations.load() != frameBefore) ++run.allocatingFrames;
    }
    run.allocations = allocations.load() - before;
    run.drawsSent = (double)(platformDrawsSent - sent) / frames;
    run.glDraws = (double)(platformGlDrawCalls - glDraws) / frames;
    run.depthTestsLeftOut = (double)(platformDepthTestsLeftOut - leftOut) / frames;
    return run;
}

// The same frames with the draws batched and one by one, in turns of a few frames each, so that
// both see the machine alike.
void RunBoth(int frames, Run* batched, Run* single, void (*frame)() = RenderFrame) {
    const int turn = 25;
    *batched = Run{};
    *single = Run{};
    for (int done = 0; done < frames; done += turn) {
        int n = std::min(turn, frames - done);
        Run runs[2];
        for (int oneByOne = 0; oneByOne < 2; ++oneByOne) {
            platformDrawOneByOne = oneByOne != 0;
            runs[oneByOne] = RunFrames(n, frame);
        }
        platformDrawOneByOne = false;
        for (int i = 0; i < 2; ++i) {
            Run* into = i ? single : batched;
            into->wall.insert(into->wall.end(), runs[i].wall.begin(), runs[i].wall.end());
            into->cpu.insert(into->cpu.end(), runs[i].cpu.begin(), runs[i].cpu.end());
            into->allCpu.insert(into->allCpu.end(), runs[i].allCpu.begin(), runs[i].allCpu.end());
            into->allocations += runs[i].allocations;
            into->allocatingFrames += runs[i].allocatingFrames;
            into->drawsSent += runs[i].drawsSent * n / frames;
            into->glDraws += runs[i].glDraws * n / frames;
            into->depthTestsLeftOut += runs[i].depthTestsLeftOut * n / frames;
        }
    }
}

// The frame's main-thread wall time by stage, the stages of RenderFrame in its order.
std::vector<std::vector<double>> stageTimes;

void TimedFrame() {
    stageTimes.resize(kFrameStageCount);
    for (int i = 0; i < kFrameStageCount; ++i) {
        double start = Seconds(CLOCK_MONOTONIC);
        kFrameStages[i].run();
        stageTimes[i].push_back(Seconds(CLOCK_MONOTONIC) - start);
    }
}

/*
=================
Memory of the whole process tree

Resident and proportional memory of the program and every process it started, in MB.
=================
*/

// A field of /proc/PID/smaps_rollup in megabytes (Rss, Pss), -1 where it cannot be read.
double RollupMegabytes(int pid, const char* key) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/smaps_rollup", pid);
    return ProcFileMegabytes(path, key);
}

// The process and every process it started (children of each of its threads), depth first.
void CollectTree(int pid, std::vector<int>* pids) {
    pids->push_back(pid);
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/task", pid);
    std::vector<int> tasks;
    if (DIR* folder = opendir(path)) {
        while (dirent* entry = readdir(folder))
            if (entry->d_name[0] != '.') tasks.push_back(atoi(entry->d_name));
        closedir(folder);
    }
    for (int tid : tasks) {
        snprintf(path, sizeof path, "/proc/%d/task/%d/children", pid, tid);
        if (FILE* children = fopen(path, "r")) {
            int child;
            while (fscanf(children, "%d", &child) == 1) CollectTree(child, pids);
            fclose(children);
        }
    }
}

std::string ProcessName(int pid) {
    char path[64], name[64] = "?";
    snprintf(path, sizeof path, "/proc/%d/comm", pid);
    if (FILE* file = fopen(path, "r")) {
        if (fgets(name, sizeof name, file)) name[strcspn(name, "\n")] = 0;
        fclose(file);
    }
    return name;
}

// Resident and proportional memory of the program and each process it started, and their sums.
void PrintTreeMemory(const char* when) {
    std::vector<int> pids;
    CollectTree(getpid(), &pids);
    double rss = 0, pss = 0;
    printf("memory %s (smaps_rollup), the program and every process it started:\n", when);
    for (int pid : pids) {
        double r = RollupMegabytes(pid, "Rss"), p = RollupMegabytes(pid, "Pss");
        if (r < 0) continue;
        printf("  %-18s pid %-7d resident %6.1f MB   proportional %6.1f MB\n",
               ProcessName(pid).c_str(), pid, r, p);
        rss += r;
        pss += p;
    }
    printf("  %-30s resident %6.1f MB   proportional %6.1f MB  (%d processes)\n", "all together",
           rss, pss, (int)pids.size());
}

/*
=================
Batched and one-by-one draws give the same pixels

The benchmark fails unless the scene drawn batched is the same bytes as drawn one by one.
=================
*/

struct CloudPlace {
    D3DXVECTOR3 center, rotation;
};

std::vector<CloudPlace> SaveClouds() {
    std::vector<CloudPlace> places;
    for (DustParticle* p : dustParticles) places.push_back({p->center, p->rotation});
    return places;
}

void RestoreClouds(const std::vector<CloudPlace>& places) {
    for (size_t i = 0; i < places.size(); ++i) {
        dustParticles[i]->center = places[i].center;
        dustParticles[i]->rotation = places[i].rotation;
    }
}

// The frame's scene (backdrop and dust, the HUD left out: it shows the frame time) in the back
// buffer, read back; nothing presented.
std::vector<uint32_t> DrawnScene() {
    device->BeginScene();
    device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    DrawFrameScene();
    device->EndScene();
    IDirect3DSurface9* back = NULL;
    device->GetRenderTarget(0, &back);
    D3DSURFACE_DESC desc;
    back->GetDesc(&desc);
    std::vector<uint32_t> pixels((size_t)desc.Width * desc.Height);
    PlatformReadSurface(back, pixels.data(), desc.Width * 4);
    back->Release();
    return pixels;
}

// Draws the scene of the current view batched and one by one from the same cloud places and
// counts the bytes that differ; true when none do.
bool SameBatchedAndSingle(const char* what) {
    std::vector<CloudPlace> places = SaveClouds();
    long sent = platformDrawsSent, glDraws = platformGlDrawCalls;
    std::vector<uint32_t> batched = DrawnScene();
    long batchedSent = platformDrawsSent - sent, batchedGl = platformGlDrawCalls - glDraws;
    RestoreClouds(places);
    platformDrawOneByOne = true;
    std::vector<uint32_t> single = DrawnScene();
    platformDrawOneByOne = false;
    RestoreClouds(places);
    long differing = 0;
    for (size_t i = 0; i < batched.size(); ++i)
        for (int byte = 0; byte < 4; ++byte)
            differing += ((batched[i] >> (8 * byte)) & 0xFF) != ((single[i] >> (8 * byte)) & 0xFF);
    printf("  %-34s %4ld draws in %3ld GL draws: %s\n", what, batchedSent, batchedGl,
           differing ? "DIFFERENT" : "the same bytes");
    if (differing) printf("    %ld bytes differ\n", differing);
    return differing == 0;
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

// Per-draw main-thread CPU time of the dust stage: what the field adds to the frame's main-thread
// time, over the draws of it that reach GL.
double PerDraw(const Run& withDust, const Run& noDust) {
    double draws = withDust.drawsSent - noDust.drawsSent;
    return draws > 0 ? (SpreadOf(withDust.cpu).median - SpreadOf(noDust.cpu).median) / draws : 0;
}

int main(int argc, char** argv) {
    // As the program's entry does: the decoders' broker forked while the process has one thread.
    PlatformStartDecoderBroker(DECODER_PATH);
    int frames = argc > 1 ? atoi(argv[1]) : 300;
    if (frames < 10) frames = 10;
    bool timeAssets = argc > 2 && strcmp(argv[2], "assets") == 0;
    bool cpuOnly = argc > 2 && strcmp(argv[2], "cpu") == 0;
    // "clouds=N": a dust field of N clouds in place of the program's 1250.
    if (argc > 2 && strncmp(argv[2], "clouds=", 7) == 0) dustCount = atoi(argv[2] + 7);
    if (!StartUpStepByStep()) return 1;
    PrintTreeMemory("after the first frame");
    if (argc > 2 && strcmp(argv[2], "startup") == 0) {
        ReleaseResources();
        return 0;
    }

    // Normal flight among the clouds: the warp is over, the field drawn in every frame; the
    // ship at rest, so that every run sees the same view whatever its frame times.
    fovDegrees = 60.0f;
    pitchRate = yawRate = rollRate = 0.0f;
    RunFrames(20);
    const char* scenePath = getenv("PLAIN_GL_SCENE");
    if (scenePath && *scenePath && !WriteSceneForPlain(scenePath)) return 1;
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
    Run full, single;
    RunBoth(frames, &full, &single);
    RunFrames(frames, TimedFrame);
    double fullFragments = FragmentsPerFrame(RenderFrame);
    PrintTreeMemory("in flight");
    platformSkipGl = true;
    Run dry = RunFrames(frames);
    platformSkipGl = false;

    Run empty = RunFrames(frames, EmptyFrame);
    double emptyFragments = FragmentsPerFrame(EmptyFrame);
    Run backdrop = RunFrames(frames, BackdropFrame);
    double backdropFragments = FragmentsPerFrame(BackdropFrame);

    // The same frames with the dust stage drawing nothing: what the clouds cost.
    int fieldSize = dustCount;
    dustCount = 0;
    Run noDust, noDustSingle;
    RunBoth(frames, &noDust, &noDustSingle);
    double noDustFragments = FragmentsPerFrame(RenderFrame);
    dustCount = fieldSize;

    std::vector<D3DXVECTOR3> saved = MoveCloudsAroundTheEye();
    Run inside = RunFrames(frames);
    double insideFragments = FragmentsPerFrame(RenderFrame);

    // Every saving is checked with a pixel-identical frame: the views of the flights above, and
    // a turn through the field.
    printf("batched and one-by-one draws, the scene read back:\n");
    bool same = SameBatchedAndSingle("inside the field");
    for (size_t i = 0; i < saved.size(); ++i) dustParticles[i]->center = saved[i];
    same &= SameBatchedAndSingle("normal flight");
    // The flight yawing from the view of normal flight, as the yardstick turns it.
    Run yawing = RunFrames(frames, YawingFrame);
    yawRate = 0.02f;
    pitchRate = 0.007f;
    for (int view = 0; view < 6; ++view) {
        for (int i = 0; i < 25; ++i) RenderFrame();
        char what[64];
        snprintf(what, sizeof what, "turning, view %d", view + 1);
        same &= SameBatchedAndSingle(what);
    }
    pitchRate = yawRate = 0.0f;

    const PlatformWindowPixels& window = device->impl->windowPixels;
    printf("frame benchmark: %d frames, %d dust particles, after the warp, 800x600 %s a %dx%d "
           "window\n",
           frames, (int)dustParticles.size(),
           device->impl->backBufferInWindow ? "drawn straight into" : "scaled into", window.width,
           window.height);
    Print("frame, wall time", full.wall);
    Print("frame, wall time, draws one by one", single.wall);
    Print("frame yawing, wall time", yawing.wall);
    Print("frame yawing, CPU of all threads", yawing.allCpu);
    printf("  %-34s %7.3f\n", "batched / one by one, wall time",
           SpreadOf(full.wall).median / SpreadOf(single.wall).median);
    Print("frame, main-thread CPU time", full.cpu);
    Print("frame, CPU time of all threads", full.allCpu);
    Print("main-thread CPU, draws one by one", single.cpu);
    Print("frame, CPU time outside OpenGL", dry.cpu);
    Print("empty frame (clear, present)", empty.wall);
    Print("backdrop alone (clear, present)", backdrop.wall);
    Print("frame inside the field", inside.wall);
    Print("frame without the dust, wall time", noDust.wall);
    printf("the frame in flight by stage, main-thread wall time:\n");
    for (int i = 0; i < kFrameStageCount; ++i) Print(kFrameStages[i].name, stageTimes[i]);
    printf("draws per frame: %.0f reach GL's side in %.0f GL draws (one by one: %.0f), %.0f of "
           "them without their needless depth test\n",
           full.drawsSent, full.glDraws, single.glDraws, full.depthTestsLeftOut);
    printf("  %-34s %7.2f us batched, %7.2f us one by one\n",
           "main-thread CPU per dust draw", PerDraw(full, noDust) * 1e6,
           PerDraw(single, noDustSingle) * 1e6);
    printf("fragment-shader invocations per frame:\n");
    PrintFragments("frame", fullFragments);
    PrintFragments("empty frame", emptyFragments);
    PrintFragments("backdrop alone", backdropFragments);
    PrintFragments("frame inside the field", insideFragments);
    PrintFragments("frame without the dust", noDustFragments);
    printf("  C++ allocations while frames ran: %ld, in %d of %d frames\n",
           full.allocations + dry.allocations, full.allocatingFrames + dry.allocatingFrames,
           2 * frames);
    printf("peak resident memory: %.1f MB\n", StatusMegabytes("VmHWM"));
    if (!same) printf("BATCHED DRAWS CHANGED PIXELS\n");
    if (timeAssets) TimeEachAsset();
    ReleaseResources();
    return same ? 0 : 1;
}
