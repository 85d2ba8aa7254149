// Flight model: turn keys and rotate dampening, thrusters and translation, the camera's turn
// and the ship axes derived from it. Pure state, no device.
#include <cmath>
#include <limits>

#include "flight/rotation.h"
#include "tests/support/flight_fixture.h"

namespace {

void RunControlFrames(int frames) {
    for (int i = 0; i < frames; i++)
        ApplyFlightControls();
}

// One frame of the camera without the device: turn, then derive the axes.
void TurnCamera() {
    TurnViewMatrix();
    DeriveShipAxes();
}

void ExpectVectorNear(const D3DXVECTOR3& v, float x, float y, float z, float tolerance) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

using RotationTest = FlightStateTest;
using ThrustTest = FlightStateTest;
using CameraTest = FlightStateTest;

/*
=================
Rotation

Turn keys, damping and the limits of the rates (radians a frame at 60 frames a second).
=================
*/

TEST_F(RotationTest, HeldKeyReachesLimitAfterThousandFramesAndStops) {
    keyA = 1;
    RunControlFrames(999);
    EXPECT_LT(yawRate, 0.1f);
    RunControlFrames(1);
    EXPECT_NEAR(yawRate, 0.1000011, 5e-8);  // 0.100001119 in single precision
    float atLimit = yawRate;
    RunControlFrames(500);
    EXPECT_EQ(yawRate, atLimit);

    // The opposite key still acts on a rate at the limit.
    keyA = 0;
    keyD = 1;
    RunControlFrames(1);
    EXPECT_LT(yawRate, atLimit);
}

TEST_F(RotationTest, EachKeyTurnsItsRateItsWay) {
    struct Case {
        int* key;
        float* rate;
        float sign;
    } cases[] = {
        {&keyW, &pitchRate, -1}, {&keyS, &pitchRate, +1}, {&keyA, &yawRate, +1},
        {&keyD, &yawRate, -1},   {&keyQ, &rollRate, -1},  {&keyE, &rollRate, +1},
    };
    for (const Case& c : cases) {
        ResetFlightState();
        *c.key = 1;
        ApplyFlightControls();
        EXPECT_EQ(*c.rate, c.sign * 0.0001f);
        EXPECT_EQ((pitchRate != 0.0f) + (yawRate != 0.0f) + (rollRate != 0.0f), 1);
    }
}

TEST_F(RotationTest, GateOpensOnlyAtExactlySixty) {
    const float closed[] = {std::nextafter(60.0f, 1000.0f), std::nextafter(60.0f, 0.0f), 90.0f,
                            179.95f, std::numeric_limits<float>::quiet_NaN()};
    for (float fov : closed) {
        ResetFlightState();
        fovDegrees = fov;
        keyW = keyA = keyE = keyR = keyNumPad8 = 1;
        pitchRate = 0.05f;
        velocity = D3DXVECTOR3(1.0f, 2.0f, 3.0f);
        RunControlFrames(100);
        EXPECT_EQ(pitchRate, 0.05f) << fov;
        EXPECT_EQ(yawRate, 0.0f) << fov;
        EXPECT_EQ(thrustForwardLevel, 0.0f) << fov;
        EXPECT_TRUE(velocity == D3DXVECTOR3(1.0f, 2.0f, 3.0f)) << fov;
    }
    ResetFlightState();
    keyA = 1;
    ApplyFlightControls();
    EXPECT_EQ(yawRate, 0.0001f);
}

TEST_F(RotationTest, PitchKeysTogether) {
    keyW = keyS = 1;
    RunControlFrames(10);
    EXPECT_EQ(pitchRate, 0.0f);

    // At the lower limit W no longer acts, S still does.
    pitchRate = -0.1f;
    ApplyFlightControls();
    EXPECT_EQ(pitchRate, -0.1f + 0.0001f);
}

TEST_F(RotationTest, DampeningDecaysThenSnapsToExactZero) {
    keyR = 1;
    pitchRate = 0.05f;
    yawRate = -0.1f;
    rollRate = 0.00009f;  // already below the snap: gone in the first frame
    ApplyFlightControls();
    EXPECT_EQ(pitchRate, 0.05f - 0.01f * 0.05f);
    EXPECT_EQ(rollRate, 0.0f);
    int frames = 1;
    while ((pitchRate != 0.0f || yawRate != 0.0f) && frames < 10000) {
        ApplyFlightControls();
        frames++;
    }
    EXPECT_EQ(pitchRate, 0.0f);
    EXPECT_EQ(yawRate, 0.0f);
    EXPECT_LT(frames, 1000);  // about 0.99^n: 0.1 falls below 0.0001 in under 700 frames
}

// 0.0001 itself is no float: 0.0001f lies just below it, so it is strictly inside and snaps;
// the next float lies just above it and survives. An infinite frame rate makes the dampening
// fraction 0, so the snap alone acts, on each rate.
TEST_F(RotationTest, SnapTakesEveryFloatStrictlyInsideTheLimit) {
    const float above = std::nextafter(0.0001f, 1.0f);
    ASSERT_LT(double(0.0001f), 0.0001);
    ASSERT_GT(double(above), 0.0001);
    const struct {
        float rate, after;
    } cases[] = {{0.0001f, 0.0f}, {-0.0001f, 0.0f}, {above, above}, {-above, -above}};
    const struct {
        const char* name;
        float* rate;
    } axes[] = {{"yaw", &yawRate}, {"pitch", &pitchRate}, {"roll", &rollRate}};
    for (const auto& axis : axes) {
        for (const auto& c : cases) {
            ResetFlightState();
            framesPerSecond = std::numeric_limits<float>::infinity();
            keyR = 1;
            *axis.rate = c.rate;
            ApplyFlightControls();
            EXPECT_EQ(*axis.rate, c.after) << axis.name << " rate " << c.rate;
        }
    }
}

TEST_F(RotationTest, DampeningFollowsTheKeyStep) {
    keyA = keyR = 1;
    ApplyFlightControls();
    EXPECT_EQ(yawRate, 0.0f);  // stepped to 0.0001, damped below the snap
}

TEST_F(RotationTest, InfiniteFrameRateChangesNothing) {
    framesPerSecond = std::numeric_limits<float>::infinity();
    pitchRate = 0.05f;
    yawRate = -0.03f;
    rollRate = 0.02f;
    keyW = keyA = keyE = keyR = 1;
    RunControlFrames(10);
    EXPECT_EQ(pitchRate, 0.05f);
    EXPECT_EQ(yawRate, -0.03f);
    EXPECT_EQ(rollRate, 0.02f);
}

TEST_F(RotationTest, LongFrameDampsToZeroNeverPast) {
    // A frame of 1/0.6 s or longer would make the factor 1 - 0.6 * seconds zero or negative.
    const float slowRates[] = {0.6f, 0.5f, 0.1f, 1e-6f};
    for (float fps : slowRates) {
        ResetFlightState();
        framesPerSecond = fps;
        keyR = 1;
        pitchRate = 0.05f;
        yawRate = -0.08f;
        rollRate = 0.09f;
        ApplyFlightControls();
        EXPECT_EQ(pitchRate, 0.0f) << fps;
        EXPECT_EQ(yawRate, 0.0f) << fps;
        EXPECT_EQ(rollRate, 0.0f) << fps;
    }
    // A shorter slow frame still damps part of the way, keeping the sign.
    ResetFlightState();
    framesPerSecond = 1.0f;
    keyR = 1;
    yawRate = -0.08f;
    ApplyFlightControls();
    EXPECT_NEAR(yawRate, -0.032f, 1e-7f);
}

/*
=================
Thrust

Thruster levels, their ramps and the velocity they give (units a frame).
=================
*/

TEST_F(ThrustTest, LevelRampsUpHoldsAndRampsDown) {
    keyNumPad8 = 1;
    // A hundred single-precision thousandths: 0.100000024, just above thrustMax.
    const float fullLevel = 0x1.9999ap-4f;
    RunControlFrames(99);
    EXPECT_LT(thrustForwardLevel, thrustMax);
    RunControlFrames(1);
    EXPECT_EQ(thrustForwardLevel, fullLevel);
    RunControlFrames(50);
    EXPECT_EQ(thrustForwardLevel, fullLevel);

    keyNumPad8 = 0;
    RunControlFrames(98);
    EXPECT_GT(thrustForwardLevel, 0.0f);
    RunControlFrames(1);
    EXPECT_EQ(thrustForwardLevel, 0.0f);
}

TEST_F(ThrustTest, RepressResumesFromRemainingLevel) {
    keyNumPad6 = 1;
    RunControlFrames(100);
    keyNumPad6 = 0;
    RunControlFrames(10);
    EXPECT_NEAR(thrustRightLevel, 0.09f, 1e-6f);

    keyNumPad6 = 1;
    D3DXVECTOR3 before = velocity;
    float level = thrustRightLevel;
    ApplyFlightControls();
    EXPECT_EQ(velocity.x, before.x - level);  // pushes with the level before the ramp
    EXPECT_NEAR(thrustRightLevel, 0.091f, 1e-6f);
}

TEST_F(ThrustTest, OppositeThrustersCancelExactly) {
    int* pairs[][2] = {{&keyNumPad8, &keyNumPad2}, {&keyNumPad9, &keyNumPad3},
                       {&keyNumPad4, &keyNumPad6}};
    for (auto& pair : pairs) {
        ResetFlightState();
        *pair[0] = *pair[1] = 1;
        RunControlFrames(150);
        EXPECT_TRUE(velocity == D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    }
}

TEST_F(ThrustTest, EachThrusterDrivesTheShipItsWay) {
    // World motion of the ship is -velocity (position is the negated world position).
    struct Case {
        int* key;
        D3DXVECTOR3 shipMotion;
    } cases[] = {
        {&keyNumPad8, D3DXVECTOR3(0, 0, 1)},  {&keyNumPad2, D3DXVECTOR3(0, 0, -1)},
        {&keyNumPad9, D3DXVECTOR3(0, 1, 0)},  {&keyNumPad3, D3DXVECTOR3(0, -1, 0)},
        {&keyNumPad4, D3DXVECTOR3(-1, 0, 0)}, {&keyNumPad6, D3DXVECTOR3(1, 0, 0)},
    };
    for (const Case& c : cases) {
        ResetFlightState();
        *c.key = 1;
        RunControlFrames(2);
        EXPECT_TRUE(-velocity == c.shipMotion * 0.001f);
    }
}

TEST_F(ThrustTest, ForwardFromRestAndIntegration) {
    keyNumPad8 = 1;
    ApplyFlightControls();
    EXPECT_TRUE(velocity == D3DXVECTOR3(0.0f, 0.0f, 0.0f));  // level still 0 in frame 1
    ApplyFlightControls();
    EXPECT_EQ(velocity.x, 0.0f);
    EXPECT_EQ(velocity.y, 0.0f);
    EXPECT_EQ(velocity.z, -0.001f);

    IntegratePosition();
    IntegratePosition();
    EXPECT_EQ(position.z, -0.002f);  // the eye at -position: moved toward world +Z
}

TEST_F(ThrustTest, DampeningKeepsFiftyAndStopsBelow) {
    // Speeds whose 0.5 % reduction lands exactly on 0.05 and on the float just below it.
    const float landsOnFifty = 0x1.9ba886p-5f;
    const float landsBelow = 0x1.9ba884p-5f;
    ASSERT_EQ(landsOnFifty - landsOnFifty * 0.005f, 0.05f);
    ASSERT_EQ(landsBelow - landsBelow * 0.005f, std::nextafter(0.05f, 0.0f));

    keyNumPad5 = 1;
    velocity = D3DXVECTOR3(0.0f, landsOnFifty, 0.0f);
    ApplyFlightControls();
    EXPECT_TRUE(velocity == D3DXVECTOR3(0.0f, 0.05f, 0.0f));

    velocity = D3DXVECTOR3(0.0f, landsBelow, 0.0f);
    ApplyFlightControls();
    EXPECT_TRUE(velocity == D3DXVECTOR3(0.0f, 0.0f, 0.0f));

    ApplyFlightControls();  // a zero velocity stays zero
    EXPECT_TRUE(velocity == D3DXVECTOR3(0.0f, 0.0f, 0.0f));

    velocity = D3DXVECTOR3(3.0f, -4.0f, 12.0f);
    ApplyFlightControls();
    EXPECT_TRUE(velocity == D3DXVECTOR3(3.0f - 3.0f * 0.005f, -4.0f + 4.0f * 0.005f,
                                        12.0f - 12.0f * 0.005f));
}

TEST_F(ThrustTest, DampeningActsBeforeThePush) {
    keyNumPad2 = 1;
    RunControlFrames(2);  // velocity z = +0.001, level 0.002
    keyNumPad5 = 1;
    ApplyFlightControls();  // 0.001 is damped to 0 first, then the push of 0.002
    EXPECT_EQ(velocity.z, 0.002f);
}

/*
=================
Camera

The attitude turned by the rates, and the ship's axes in world space.
=================
*/

TEST_F(CameraTest, ZeroRatesKeepTheAttitude) {
    yawRate = 0.3f;
    pitchRate = -0.2f;
    rollRate = 0.1f;
    TurnCamera();
    D3DXMATRIX start = viewMatrix;
    D3DXVECTOR3 forward = axisForward, right = axisRight, down = axisDown;

    yawRate = pitchRate = rollRate = 0.0f;
    position = D3DXVECTOR3(5.0f, -7.0f, 11.0f);
    for (int i = 0; i < 1000; i++)
        TurnCamera();
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(viewMatrix(r, c), start(r, c), 1e-5f);
    // The fourth row is the position through the rotation.
    for (int c = 0; c < 3; c++)
        EXPECT_NEAR(viewMatrix(3, c),
                    5.0f * start(0, c) - 7.0f * start(1, c) + 11.0f * start(2, c), 1e-4f);
    ExpectVectorNear(axisForward, forward.x, forward.y, forward.z, 1e-5f);
    ExpectVectorNear(axisRight, right.x, right.y, right.z, 1e-5f);
    ExpectVectorNear(axisDown, down.x, down.y, down.z, 1e-5f);
}

TEST_F(CameraTest, QuarterYawTurnsForwardToMinusX) {
    yawRate = (float)(M_PI / 2);  // one frame at 60 fps turns by the rate itself
    TurnCamera();
    ExpectVectorNear(axisForward, -1.0f, 0.0f, 0.0f, 1e-6f);
    ExpectVectorNear(axisRight, 0.0f, 0.0f, 1.0f, 1e-6f);
    ExpectVectorNear(axisDown, 0.0f, -1.0f, 0.0f, 1e-6f);
}

TEST_F(CameraTest, TurnScalesWithFrameTime) {
    // 0.1 per 1/60 s is 0.2 radian in one frame at 30 fps.
    framesPerSecond = 30.0f;
    yawRate = 0.1f;
    TurnCamera();
    ExpectVectorNear(axisForward, -sinf(0.2f), 0.0f, cosf(0.2f), 1e-6f);

    ResetFlightState();
    framesPerSecond = std::numeric_limits<float>::infinity();
    yawRate = pitchRate = rollRate = 0.1f;
    TurnCamera();
    EXPECT_TRUE(axisForward == D3DXVECTOR3(0.0f, 0.0f, 1.0f));
}

TEST_F(CameraTest, TurnSignsFollowTheHelp) {
    // Positive yaw turns left, positive pitch up, positive roll to the right (right wing down).
    yawRate = 0.01f;
    TurnCamera();
    EXPECT_LT(axisForward.x, -0.005f);

    ResetFlightState();
    pitchRate = 0.01f;
    TurnCamera();
    EXPECT_GT(axisForward.y, 0.005f);

    ResetFlightState();
    rollRate = 0.01f;
    TurnCamera();
    EXPECT_LT(axisRight.y, -0.005f);
    EXPECT_NEAR(axisForward.z, 1.0f, 1e-6f);
}

TEST_F(CameraTest, PitchAfterYawIsAboutTheNewRightAxis) {
    yawRate = (float)(M_PI / 2);
    TurnCamera();
    yawRate = 0.0f;
    pitchRate = 0.3f;
    TurnCamera();
    ExpectVectorNear(axisRight, 0.0f, 0.0f, 1.0f, 1e-6f);
    ExpectVectorNear(axisForward, -cosf(0.3f), sinf(0.3f), 0.0f, 1e-6f);
    ExpectVectorNear(axisDown, -sinf(0.3f), -cosf(0.3f), 0.0f, 1e-6f);
}

TEST_F(CameraTest, ViewMatrixIsTranslationThenRotation) {
    position = D3DXVECTOR3(1.0f, 2.0f, 3.0f);
    yawRate = (float)(M_PI / 2);
    TurnCamera();
    // The eye, at -position, maps to the view-space origin.
    D3DXVECTOR3 eye(-1.0f, -2.0f, -3.0f);
    D3DXVECTOR4 v;
    D3DXVec3Transform(&v, &eye, &viewMatrix);
    EXPECT_NEAR(v.x, 0.0f, 1e-6f);
    EXPECT_NEAR(v.y, 0.0f, 1e-6f);
    EXPECT_NEAR(v.z, 0.0f, 1e-6f);
    // A point ahead of the ship (world -X after the quarter yaw) lies on view +Z.
    D3DXVECTOR3 ahead(-11.0f, -2.0f, -3.0f);
    D3DXVec3Transform(&v, &ahead, &viewMatrix);
    EXPECT_NEAR(v.z, 10.0f, 1e-5f);
    EXPECT_NEAR(v.x, 0.0f, 1e-5f);
}

TEST_F(CameraTest, ResetRestoresStart) {
    yawRate = 0.4f;
    TurnCamera();
    ResetCamera();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    EXPECT_TRUE(viewMatrix == identity);
    EXPECT_TRUE(axisForward == D3DXVECTOR3(0.0f, 0.0f, 1.0f));
    EXPECT_TRUE(axisRight == D3DXVECTOR3(1.0f, 0.0f, 0.0f));
    EXPECT_TRUE(axisDown == D3DXVECTOR3(0.0f, -1.0f, 0.0f));
}

}  // namespace
