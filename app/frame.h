// The per-frame driver and its timing.
#pragma once

// Draws one complete frame: input, timing, the scene's stages in their fixed order, present.
void RenderFrame();

// Reads the counter and sets frameSeconds (double, seconds since the previous reading) and
// framesPerSecond (float, its reciprocal); the first reading measures against 0.
void MeasureFrameTime();
