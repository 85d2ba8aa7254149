#include "app/frame.h"

#include "state/settings.h"
#include "flight/camera.h"
#include "flight/rotation.h"
#include "flight/thrust.h"
#include "gfx/recovery.h"
#include "gfx/lights.h"
#include "input/input.h"
#include "overlay/capture.h"
#include "overlay/hud.h"
#include "scene/backdrop.h"
#include "scene/dust_stage.h"
#include "scene/warp.h"

void MeasureFrameTime() {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    AdvanceFrameTime((double)counter.QuadPart);
}

void AdvanceFrameTime(double now) {
    // counterFrequency must be set before this runs. At 10,000,000 counts per second, a reading
    // 160,000 counts after the last gives 0.016 seconds, hence 62.5 frames per second.
    frameSeconds = (now - previousCounter) / counterFrequency;
    previousCounter = now;
    framesPerSecond = (float)(1.0 / frameSeconds);
}

void RestartFrameTime() {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    previousCounter = (double)counter.QuadPart;
}

// Whether the frame's scene was begun on the capture surface: BeginFrame decides, EndFrame
// ends it there.
static bool captureFrame;

void ReadFrameInput() {
    ReadMouse();
    ReadKeyboard();
    MeasureFrameTime();
}

void BeginFrame() {
    captureFrame = IsCaptureFrame();
    BeginFrameScene(captureFrame);
    device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
}

void StepFlight() {
    ApplyFlightControls();
    IntegratePosition();
    UpdateShipLight();
    UpdateCamera();
}

void DrawFrameScene() {
    ApplyProjection();
    DrawBackdrop();
    DrawDustField();
}

void DrawFrameOverlay() { DrawHud(); }

void EndFrame() {
    EndFrameScene(captureFrame);
    device->Present(NULL, NULL, NULL, NULL);
}

const FrameStage kFrameStages[] = {
    {"input", ReadFrameInput},   {"begin scene, clear", BeginFrame}, {"flight", StepFlight},
    {"scene", DrawFrameScene},   {"HUD", DrawFrameOverlay},          {"end scene, Present", EndFrame},
};
const int kFrameStageCount = sizeof kFrameStages / sizeof kFrameStages[0];

void RenderFrame() {
    switch (CheckDevice()) {
    case kDeviceLost:
        // Nothing is drawn and nothing moves; a short sleep keeps the waiting loop off the CPU.
        Sleep(kLostPassMilliseconds);
        return;
    case kDeviceFailed: return;
    case kDeviceRestored:
        // The time spent lost is no frame: the next step measures from here.
        RestartFrameTime();
        break;
    case kDeviceReady: break;
    }

    for (int i = 0; i < kFrameStageCount; ++i) kFrameStages[i].run();
}
