// The app's answer to a lost device, through its frame driver on the hidden 800x600 test device
// with the real assets: while lost nothing is drawn or moved and each pass waits; the pass
// that can reset it restores what the frame needs, so the picture equals that of a run never
// lost, with the flight state untouched and the timing measured from the recovery; a reset
// that fails is tried again, and one that cannot pass ends the run with code 1.
#include <unistd.h>

#include <chrono>

#include "app/frame.h"
#include "app/shell.h"
#include "tests/support/app_fixture.h"
#include "flight/camera.h"
#include "gfx/assets.h"
#include "gfx/lights.h"
#include "gfx/recovery.h"
#include "overlay/capture.h"
#include "scene/dust_field.h"
#include "scene/dust_particle.h"

namespace {

// The start of a run at rest in normal flight (the field of view at 60, so the frame time
// moves nothing but the readout), the dust field laid out from one seed.
void StartRun() {
    for (DustParticle* particle : dustParticles) delete particle;
    dustParticles.clear();
    srand(20261224);
    CreateDustField();
    ResetCamera();
    position = velocity = D3DXVECTOR3(0, 0, 0);
    pitchRate = yawRate = rollRate = 0.0f;
    fovDegrees = 60.0f;
    screenshotLatch = 0;
    previousCounter = 0;
}

class Recovery : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!UseTestDevice()) return;
        // The device was made with these: the app resets it with them.
        presentParams = layer_scene::PresentParameters(800, 600, TRUE);
        viewport = D3DVIEWPORT9{0, 0, 800, 600, 0.0f, 1.0f};
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd) || chdir(RUN_DIR) != 0) return;
        bool loaded = LoadAssets();
        if (chdir(cwd) != 0 || !loaded) return;
        SetupLights();
        if (!CreateHudFont()) return;
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        counterFrequency = (double)frequency.QuadPart;
        CreateCaptureTarget();
        ready = true;
    }
    void SetUp() override {
        ASSERT_TRUE(ready) << PlatformLastFailure();
        device->impl->testLost = false;
        platformResetFailure = D3D_OK;
        StartRun();
    }
    void TearDown() override {
        device->impl->testLost = false;
        platformResetFailure = D3D_OK;
        RenderFrame();  // brings the device back for the next test
    }
    static bool ready;
};
bool Recovery::ready = false;

// The picture of the frame just drawn, the frame-time readout (line 1 of the overlay) blanked:
// it is the one thing a different timing changes.
Image DrawnPicture() {
    Image image = ReadBackBuffer(device);
    for (int y = 20; y < 45; ++y)
        for (int x = 15; x < 160; ++x) image.pixels[size_t(y) * image.width + x] = Bgra{0, 0, 0, 0};
    return image;
}

long FirstDifference(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height) return 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        if (a.pixels[i].r != b.pixels[i].r || a.pixels[i].g != b.pixels[i].g ||
            a.pixels[i].b != b.pixels[i].b)
            return (long)i;
    return -1;
}

// Frame 12 of a run lost after frame 5 (and reset after six passes) shows what frame 12 of a
// run never lost shows, to the pixel.
TEST_F(Recovery, ThePictureAfterRecoveryIsThatOfARunNeverLost) {
    for (int frame = 1; frame <= 12; ++frame) RenderFrame();
    Image neverLost = DrawnPicture();

    StartRun();
    for (int frame = 1; frame <= 5; ++frame) RenderFrame();
    device->impl->testLost = true;
    for (int pass = 0; pass < 6; ++pass) RenderFrame();
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    device->impl->testLost = false;
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    for (int frame = 6; frame <= 12; ++frame) RenderFrame();
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    Image recovered = DrawnPicture();

    long at = FirstDifference(neverLost, recovered);
    EXPECT_EQ(at, -1) << "first difference at x " << at % 800 << ", y " << at / 800;
    // The scene is there: not a cleared or empty frame.
    long lit = 0;
    for (const Bgra& p : recovered.pixels) lit += p.r + p.g + p.b > 60;
    EXPECT_GT(lit, 10000);
}

// While lost a pass moves nothing and waits; the ship then flies on from where it was, and
// the first frame measures from the recovery, not from before the loss.
TEST_F(Recovery, FlightStateIsUntouchedAndTheTimeLostIsNoStep) {
    velocity = D3DXVECTOR3(0, 0, -2.5f);
    yawRate = 0.01f;
    RenderFrame();
    RenderFrame();
    const D3DXVECTOR3 before = position;
    const D3DXMATRIX view = viewMatrix;
    const D3DXVECTOR3 firstCentre = dustParticles[0]->center;
    const int index = screenshotIndex;

    device->impl->testLost = true;
    auto start = std::chrono::steady_clock::now();
    for (int pass = 0; pass < 8; ++pass) RenderFrame();
    double lostSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(lostSeconds, 8 * kLostPassMilliseconds / 1000.0) << "the lost passes did not wait";
    EXPECT_EQ(memcmp(&position, &before, sizeof position), 0);
    EXPECT_EQ(memcmp(&viewMatrix, &view, sizeof view), 0);
    EXPECT_EQ(memcmp(&dustParticles[0]->center, &firstCentre, sizeof firstCentre), 0);
    EXPECT_EQ(screenshotIndex, index);

    device->impl->testLost = false;
    RenderFrame();
    EXPECT_LT(frameSeconds, lostSeconds / 2) << "the time spent lost became one frame";
    // One frame's step from where it was.
    EXPECT_FLOAT_EQ(position.z, before.z - 2.5f);
    EXPECT_FLOAT_EQ(velocity.z, -2.5f);
    EXPECT_FLOAT_EQ(yawRate, 0.01f);
}

// The restored device holds the standing state, the lights and the viewport of start-up, and
// a new capture target; the font and the render-to-surface object work again.
TEST_F(Recovery, WhatStartUpSetIsBackAfterTheReset) {
    device->impl->testLost = true;
    RenderFrame();
    device->impl->testLost = false;
    ASSERT_EQ(CheckDevice(), kDeviceRestored);
    DWORD value = 0;
    device->GetRenderState(D3DRS_AMBIENT, &value);
    EXPECT_EQ(value, 0xFF191919u);
    device->GetSamplerState(0, D3DSAMP_MIPFILTER, &value);
    EXPECT_EQ(value, (DWORD)D3DTEXF_LINEAR);
    BOOL enabled = FALSE;
    EXPECT_EQ(device->GetLightEnable(1, &enabled), D3D_OK);
    EXPECT_TRUE(enabled);
    D3DLIGHT9 light = {};
    device->GetLight(0, &light);
    EXPECT_FLOAT_EQ(light.Diffuse.b, 0.3f);
    ASSERT_NE(captureSurface, nullptr);
    D3DSURFACE_DESC desc = {};
    captureSurface->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 800u);
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
    ASSERT_EQ(renderToSurface->BeginScene(captureSurface, NULL), D3D_OK);
    device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    RECT rect = {20, 25, 50, 100};
    EXPECT_GT(font->DrawTextA(NULL, "0.01666667", -1, &rect, DT_NOCLIP, 0xFFFFFFFF), 0);
    EXPECT_EQ(renderToSurface->EndScene(0), D3D_OK);
}

// While lost the loop still takes messages: closing the window ends the run with code 0.
TEST_F(Recovery, ClosingTheWindowWhileLostEndsTheRun) {
    HWND window = CreateMainWindow(GetModuleHandleA(NULL));
    ASSERT_NE(window, nullptr);
    device->impl->testLost = true;
    const D3DXVECTOR3 before = position;
    velocity = D3DXVECTOR3(1, 0, 0);
    PostMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(RunMainLoop(window, RenderFrame), 0);
    EXPECT_EQ(memcmp(&position, &before, sizeof position), 0);  // no frame ran
}

// A reset the display refuses for now is tried again in later passes, with one line said;
// the first that succeeds brings the picture back.
TEST_F(Recovery, AFailedResetIsTriedAgainInLaterPasses) {
    device->impl->testLost = true;
    RenderFrame();
    device->impl->testLost = false;
    platformResetFailure = D3DERR_NOTAVAILABLE;
    testing::internal::CaptureStderr();
    for (int pass = 0; pass < 4; ++pass) EXPECT_EQ(CheckDevice(), kDeviceLost);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(SplitLines(said).size(), 1u) << said;
    EXPECT_NE(said.find("trying again"), std::string::npos) << said;
    platformResetFailure = D3D_OK;
    EXPECT_EQ(CheckDevice(), kDeviceRestored);
    EXPECT_EQ(CheckDevice(), kDeviceReady);
}

// A reset that cannot pass ends the main loop with exit code 1 and one line naming it.
TEST_F(Recovery, AResetThatCannotPassEndsTheRunWithCodeOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            device->impl->testLost = true;
            RenderFrame();
            device->impl->testLost = false;
            platformResetFailure = D3DERR_DRIVERINTERNALERROR;
            HWND window = layer_scene::TestWindow();
            int code = RunMainLoop(window, RenderFrame);
            fprintf(stderr, "main loop ended with %d\n", code);
            _exit(code);
        },
        testing::ExitedWithCode(1),
        "the Direct3D device cannot be reset: .*0x88760827.*\nmain loop ended with 1");
}

}  // namespace
