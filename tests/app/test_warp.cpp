// Projection and Warp Mode: the frame-by-frame decay from 179.95 to 60 degrees, the rates it
// drives, the backdrop blend factor, the trigger, and the projection matrix. The frames are the
// real frame's stages over the real assets on the hidden test device, with no dust field.
#include <unistd.h>

#include <cmath>
#include <string>

#include "app/frame.h"
#include "tests/support/app_fixture.h"
#include "flight/rotation.h"
#include "tests/support/flight_fixture.h"
#include "gfx/assets.h"
#include "gfx/lights.h"
#include "scene/warp.h"

namespace {

class WarpTest : public FlightStateTest {
protected:
    std::string previous;

    void SetUp() override {
        FlightStateTest::SetUp();
        ASSERT_TRUE(UseTestDevice()) << PlatformLastFailure();
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        previous = cwd;
        ASSERT_EQ(chdir(RUN_DIR), 0);
        ASSERT_TRUE(LoadAssets()) << PlatformLastFailure();
        SetupLights();
        SetStandingStates();
        if (!font) CreateHudFont();
        ASSERT_NE(font, nullptr) << PlatformLastFailure();
    }
    void TearDown() override {
        ReleaseAppAssets();
        if (!previous.empty()) { EXPECT_EQ(chdir(previous.c_str()), 0); }
        FlightStateTest::TearDown();
    }
};

// One frame as RenderFrame runs it but for the input stage: the tests set the key and button
// flags themselves, and the frame rate stays at 60.
void RunWarpFrame() {
    for (int i = 0; i < kFrameStageCount; ++i)
        if (kFrameStages[i].run != ReadFrameInput) kFrameStages[i].run();
}

void StartWarp() {
    fovDegrees = 179.95f;
    warpStep = 1e-7f;
}

void ExpectPeakRates() {
    EXPECT_NEAR(yawRate, 0.0075f, 1e-9f);
    EXPECT_NEAR(pitchRate, 0.01f, 1e-9f);
    EXPECT_NEAR(rollRate, 0.0015f, 1e-9f);
}

TEST_F(WarpTest, DecayFrameSchedule) {
    StartWarp();
    keyNumPad8 = 1;  // a thruster level shows the first frame in which the controls act
    int firstFall = 0, below150 = 0, below130 = 0, atMost90 = 0, atRest = 0, controls = 0;
    for (int frame = 1; frame <= 400; frame++) {
        RunWarpFrame();
        if (!firstFall && fovDegrees < 179.95f)
            firstFall = frame;
        if (!below150 && fovDegrees < 150.0f)
            below150 = frame;
        if (!below130 && fovDegrees < 130.0f)
            below130 = frame;
        if (!atMost90 && fovDegrees <= 90.0f) {
            atMost90 = frame;
            EXPECT_EQ(yawRate, 0.0f);  // gliding: no spin
            EXPECT_EQ(pitchRate, 0.0f);
            EXPECT_EQ(rollRate, 0.0f);
        }
        if (!atRest && fovDegrees == 60.0f)
            atRest = frame;
        if (!controls && thrustForwardLevel > 0.0f)
            controls = frame;
        if (frame == 300) {
            EXPECT_NEAR(yawRate, 0.0075f * fovDegrees / 179.95f, 1e-8f);  // spinning
        }
    }
    EXPECT_EQ(firstFall, 89);
    EXPECT_EQ(below150, 338);
    EXPECT_EQ(below130, 349);
    EXPECT_EQ(atMost90, 361);
    EXPECT_EQ(atRest, 367);
    EXPECT_EQ(controls, 368);
    EXPECT_EQ(fovDegrees, 60.0f);
}

TEST_F(WarpTest, HeldButtonRearmsEveryFrame) {
    leftButtonDown = 1;
    for (int frame = 0; frame < 50; frame++) {
        RunWarpFrame();
        EXPECT_EQ(fovDegrees, 179.95f);
        EXPECT_EQ(warpStep, 1e-7f);
        if (frame > 0) {
            EXPECT_EQ(backdropAlpha, 0);
            ExpectPeakRates();
        }
    }
    // The decay proper starts in the first frame after release.
    leftButtonDown = 0;
    int firstFall = 0;
    for (int frame = 1; frame <= 100 && !firstFall; frame++) {
        RunWarpFrame();
        if (fovDegrees < 179.95f)
            firstFall = frame;
    }
    EXPECT_EQ(firstFall, 89);
}

TEST_F(WarpTest, TriggerInNormalFlightAfterTheControlsActed) {
    keyA = 1;
    leftButtonDown = 1;
    RunWarpFrame();
    EXPECT_EQ(yawRate, 0.0001f);  // the controls of the trigger frame already acted
    EXPECT_EQ(fovDegrees, 179.95f);
    leftButtonDown = 0;
    RunWarpFrame();  // gate closed; the decay writes the warp rates
    ExpectPeakRates();
}

TEST_F(WarpTest, PressWhileGlidingRestarts) {
    StartWarp();
    while (fovDegrees > 90.0f)
        RunWarpFrame();
    ASSERT_GT(fovDegrees, 60.0f);
    EXPECT_EQ(yawRate, 0.0f);

    leftButtonDown = 1;
    RunWarpFrame();
    EXPECT_EQ(fovDegrees, 179.95f);
    EXPECT_EQ(warpStep, 1e-7f);
    leftButtonDown = 0;
    RunWarpFrame();
    ExpectPeakRates();
}

TEST_F(WarpTest, DecayEndsExactlyAtSixty) {
    // A candidate of exactly 60 ends the warp like a lower one, clearing the rates.
    fovDegrees = 81.0f;
    warpStep = 20.0f;  // grows to 21
    yawRate = pitchRate = rollRate = 0.5f;
    DecayWarp();
    EXPECT_EQ(fovDegrees, 60.0f);
    EXPECT_EQ(yawRate, 0.0f);
    EXPECT_EQ(pitchRate, 0.0f);
    EXPECT_EQ(rollRate, 0.0f);

    fovDegrees = 70.0f;
    warpStep = 100.0f;
    DecayWarp();
    EXPECT_EQ(fovDegrees, 60.0f);
}

TEST_F(WarpTest, DecayAtRestLeavesTheRatesToTheControls) {
    yawRate = 0.05f;
    pitchRate = -0.02f;
    warpStep = 3.0f;
    DecayWarp();
    EXPECT_EQ(fovDegrees, 60.0f);
    EXPECT_EQ(yawRate, 0.05f);
    EXPECT_EQ(pitchRate, -0.02f);
    EXPECT_EQ(warpStep, 3.0f);

    fovDegrees = std::nextafter(60.0f, 0.0f);  // anything below rest is pinned to it
    DecayWarp();
    EXPECT_EQ(fovDegrees, 60.0f);
}

TEST_F(WarpTest, BackdropBlendFactor) {
    struct Case {
        float fov;
        int alpha;
    } cases[] = {
        {179.95f, 0}, {170.0f, 50}, {160.0f, 102}, {150.0f, 153}, {140.0f, 204},
        {130.0f, 255}, {std::nextafter(130.0f, 200.0f), 254}, {100.0f, 255}, {60.0f, 255},
    };
    for (const Case& c : cases) {
        fovDegrees = c.fov;
        ComputeBackdropBlend();
        EXPECT_EQ(backdropAlpha, c.alpha) << c.fov;
        EXPECT_EQ(backdropBlendFactor, (D3DCOLOR)c.alpha * 0x01010101u) << c.fov;
    }
    fovDegrees = 150.0f;
    ComputeBackdropBlend();
    EXPECT_EQ(backdropBlendFactor, 0x99999999u);
}

TEST_F(WarpTest, ProjectionMatrix) {
    D3DXMATRIX p;
    BuildProjectionMatrix(&p);
    float yScale = 1.0f / tanf(30.0f * 0.0174532924f);
    EXPECT_NEAR(p._22, 1.7320508f, 1e-6f);
    EXPECT_NEAR(p._11, yScale * 0.75f, 1e-6f);
    EXPECT_NEAR(p._33, 1000000.0 / 999999.5, 1e-7);
    EXPECT_NEAR(p._43, -500000.0 / 999999.5, 1e-7);
    EXPECT_EQ(p._34, 1.0f);
    EXPECT_EQ(p._44, 0.0f);
    EXPECT_EQ(p._12, 0.0f);
    EXPECT_EQ(p._41, 0.0f);

    // The aspect stays 4/3 whatever the screen height.
    float savedHeight = screenHeight;
    screenHeight = 1000.0f;
    D3DXMATRIX q;
    BuildProjectionMatrix(&q);
    screenHeight = savedHeight;
    EXPECT_TRUE(p == q);

    // It follows the field of view.
    fovDegrees = 179.95f;
    BuildProjectionMatrix(&q);
    EXPECT_NEAR(q._22, 1.0 / tan(179.95f * 0.0174532924f / 2), 1e-6);
}

}  // namespace
