#include "flight/thrust.h"

#include "state/settings.h"

float thrustForwardLevel, thrustBackwardLevel;
float thrustLeftLevel, thrustRightLevel;
float thrustUpLevel, thrustDownLevel;

/*
=================
DampVelocity

Removes 0.5 % of the velocity; a speed below 0.05 units per frame stops the ship outright.
=================
*/
static void DampVelocity() {
    velocity = velocity - velocity * 0.005f;
    if (D3DXVec3Length(&velocity) < 0.05f)
        velocity = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
}

/*
=================
FireThruster

A held key pushes with the level it had before this frame's ramp (sign +1 adds axis * level
to velocity, -1 subtracts it), then ramps up. A released key ramps down and snaps to 0 once
less than one step remains.
=================
*/
static void FireThruster(int held, float* level, const D3DXVECTOR3& axis, float sign) {
    if (held) {
        if (sign > 0)
            velocity += axis * *level;
        else
            velocity -= axis * *level;
        if (*level < thrustMax)
            *level += thrustStep;
        return;
    }
    if (*level > 0.0f)
        *level -= thrustStep;
    if (*level - thrustStep < 0.0f)
        *level = 0.0f;
}

/*
=================
UpdateThrust

Keypad 5 damps first, then each thruster pushes along its ship axis; the velocity is in
units per frame.
=================
*/
void UpdateThrust() {
    if (keyNumPad5)
        DampVelocity();
    FireThruster(keyNumPad8, &thrustForwardLevel, axisForward, -1);
    FireThruster(keyNumPad2, &thrustBackwardLevel, axisForward, +1);
    FireThruster(keyNumPad9, &thrustUpLevel, axisDown, +1);
    FireThruster(keyNumPad3, &thrustDownLevel, axisDown, -1);
    FireThruster(keyNumPad4, &thrustLeftLevel, axisRight, +1);
    FireThruster(keyNumPad6, &thrustRightLevel, axisRight, -1);
}

/*
=================
IntegratePosition

The velocity is in units per frame, so no time step enters.
=================
*/
void IntegratePosition() {
    position += velocity;
}
