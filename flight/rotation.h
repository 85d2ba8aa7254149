// Rotation control: the turn keys ramp pitchRate, yawRate and rollRate (radians per 1/60 s)
// toward +-0.1, and R damps all three toward 0; both scale by the frame time. The flight
// controls as a whole act only while the field of view rests at exactly 60 degrees.
#pragma once

// The frame's flight-control stage: the gate, the six turn keys, rotate dampening, then
// UpdateThrust. Changes nothing in a frame whose fovDegrees is not exactly 60.
void ApplyFlightControls();
