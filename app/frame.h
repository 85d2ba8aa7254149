// The per-frame driver and its timing.
#pragma once

// Draws one complete frame: input, timing, the scene's stages in their fixed order, present.
void RenderFrame();

// Reads the performance counter and advances the frame time to it.
void MeasureFrameTime();

// Sets frameSeconds (double: seconds from previousCounter to now, counts over the frequency),
// framesPerSecond (float: its reciprocal; infinite for equal readings) and previousCounter.
// The first reading measures against 0.
void AdvanceFrameTime(double now);
