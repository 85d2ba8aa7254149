// Shared state of the flight model and the warp, put back to a known start before each test:
// normal flight (field of view at rest), 60 frames per second, no key held, ship at rest at
// the origin with the start attitude.
#pragma once

#include <gtest/gtest.h>

#include "state/settings.h"
#include "flight/camera.h"
#include "flight/thrust.h"

inline void ResetFlightState() {
    fovDegrees = 60.0f;
    warpStep = 1e-7f;
    framesPerSecond = 60.0f;
    keyW = keyS = keyA = keyD = keyQ = keyE = keyR = 0;
    keyNumPad8 = keyNumPad2 = keyNumPad4 = keyNumPad6 = keyNumPad9 = keyNumPad3 = keyNumPad5 = 0;
    leftButtonDown = rightButtonDown = 0;
    pitchRate = yawRate = rollRate = 0.0f;
    thrustForwardLevel = thrustBackwardLevel = 0.0f;
    thrustLeftLevel = thrustRightLevel = 0.0f;
    thrustUpLevel = thrustDownLevel = 0.0f;
    velocity = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    position = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    ResetCamera();
}

class FlightStateTest : public ::testing::Test {
protected:
    void SetUp() override { ResetFlightState(); }
    void TearDown() override { ResetFlightState(); }
};
