// The per-frame driver and its timing.
#pragma once

#include "platform/platform.h"

// How long a pass waits while the device is lost, in milliseconds.
const DWORD kLostPassMilliseconds = 25;

// Draws one complete frame: the stages of kFrameStages in their order. While the device is
// lost it draws nothing, reads nothing and waits kLostPassMilliseconds; the pass that brings it
// back restarts the timing baseline (RestartFrameTime) first.
void RenderFrame();

// One stage of the frame: its name (the benchmark prints it) and its routine.
struct FrameStage {
    const char* name;
    void (*run)();
};

// The frame's stages in the order RenderFrame runs them: the one place that order is written.
// The benchmark times them one by one and the tests run the ones they need.
extern const FrameStage kFrameStages[];
extern const int kFrameStageCount;

// Input: ReadMouse, ReadKeyboard, then the frame time (MeasureFrameTime).
void ReadFrameInput();
// Begins the scene, on the capture surface when a screenshot is due, and clears colour and
// depth on it.
void BeginFrame();
// Flight: ApplyFlightControls, IntegratePosition, light 1 to the ship, UpdateCamera.
void StepFlight();
// The scene: the projection, the backdrop spheres (with the warp's decay and trigger in their
// draw sequence) and the dust field.
void DrawFrameScene();
// The overlay: the HUD text.
void DrawFrameOverlay();
// Ends the scene begun by BeginFrame (writing the screenshot on a capture frame) and presents.
void EndFrame();

// Sets previousCounter to the counter now, so that the next frame measures from here.
void RestartFrameTime();

// Reads the performance counter and advances the frame time to it.
void MeasureFrameTime();

// Sets frameSeconds (double: seconds from previousCounter to now, counts over the frequency),
// framesPerSecond (float: its reciprocal; infinite for equal readings) and previousCounter.
// The first reading measures against 0.
void AdvanceFrameTime(double now);
