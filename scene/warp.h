// Projection and Warp Mode. fovDegrees (vertical field of view, degrees) rests at 60; the left
// button throws it to 179.95, from where it falls back with a step that grows 5 % per frame,
// spinning the ship while above 90 and cross-fading the backdrop while above 130. The decay
// counts frames, not time.
#pragma once

#include "platform/platform.h"

// Cross-fade of the backdrop for the current fovDegrees: alpha 0 (179.95) to 255 (130 or
// less), and the same byte in all four channels of the blend factor.
extern int backdropAlpha;
extern D3DCOLOR backdropBlendFactor;

// The projection for fovDegrees: aspect 4/3 whatever the screen, near 0.5, far 1000000.
void BuildProjectionMatrix(D3DXMATRIX* projection);

// BuildProjectionMatrix handed to the device as the projection transform.
void ApplyProjection();

// backdropAlpha and backdropBlendFactor from fovDegrees; the warp branch of the backdrop.
void ComputeBackdropBlend();

// One frame of the warp: grows warpStep, lowers fovDegrees, drives or clears the three rates.
// At rest (60 or less) it only pins fovDegrees to exactly 60.
void DecayWarp();

// While the left button is held: fovDegrees back to 179.95 with a fresh step.
void TriggerWarp();
