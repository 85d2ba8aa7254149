// The per-frame driver and its timing.
#pragma once

#include "platform/platform.h"

// How long a pass waits while the device is lost, in milliseconds.
const DWORD kLostPassMilliseconds = 25;

// Draws one complete frame: input, timing, the scene's stages in their fixed order, present.
// While the device is lost it draws nothing, reads nothing and waits kLostPassMilliseconds;
// the pass that brings it back restarts the timing baseline (RestartFrameTime) first.
void RenderFrame();

// Sets previousCounter to the counter now, so that the next frame measures from here.
void RestartFrameTime();

// Reads the performance counter and advances the frame time to it.
void MeasureFrameTime();

// Sets frameSeconds (double: seconds from previousCounter to now, counts over the frequency),
// framesPerSecond (float: its reciprocal; infinite for equal readings) and previousCounter.
// The first reading measures against 0.
void AdvanceFrameTime(double now);
