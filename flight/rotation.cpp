#include "flight/rotation.h"

#include "state/settings.h"
#include "flight/thrust.h"

/*
=================
StepTurnKeys

W, S, A, D, Q, E in that order, each against its rate as it stands at that moment: a key steps
its rate by 0.006 / framesPerSecond while the rate is strictly inside 0.1 on its side.
=================
*/
static void StepTurnKeys() {
    float step = 0.006f / framesPerSecond;
    if (keyW && pitchRate > -0.1f)
        pitchRate -= step;
    if (keyS && pitchRate < 0.1f)
        pitchRate += step;
    if (keyA && yawRate < 0.1f)
        yawRate += step;
    if (keyD && yawRate > -0.1f)
        yawRate -= step;
    if (keyQ && rollRate > -0.1f)
        rollRate -= step;
    if (keyE && rollRate < 0.1f)
        rollRate += step;
}

// A rate strictly inside +-0.0001 becomes exactly 0. The bounds are doubles on purpose: the
// float 0.0001f lies just below 0.0001 and is inside; the float promotes exactly, so the
// comparison is exact whatever precision the arithmetic runs at.
static void SnapRate(float* rate) {
    if (*rate > -0.0001 && *rate < 0.0001)
        *rate = 0.0f;
}

/*
=================
DampRotation

Takes 0.6 / framesPerSecond of each rate away (about e^-0.6t over t seconds), then snaps
small rates to 0. The fraction is held within 0 and 1, so that a frame longer than 1/0.6 s
stops the rates instead of reversing them.
=================
*/
static void DampRotation() {
    float d = 0.6f / framesPerSecond;
    if (d > 1.0f)
        d = 1.0f;
    else if (d < 0.0f)
        d = 0.0f;
    rollRate = rollRate - d * rollRate;
    pitchRate = pitchRate - d * pitchRate;
    yawRate = yawRate - d * yawRate;
    SnapRate(&yawRate);
    SnapRate(&pitchRate);
    SnapRate(&rollRate);
}

/*
=================
ApplyFlightControls

Acts only at rest (fovDegrees exactly 60, the float against the double): the turn keys,
R's damping, then the thrusters.
=================
*/
void ApplyFlightControls() {
    if (!(fovDegrees == 60.0))
        return;
    StepTurnKeys();
    if (keyR)
        DampRotation();
    UpdateThrust();
}
