// The dust stage of the frame: every particle in front of the eye drawn additively, unlit and
// without depth test, each stepped once, while the field of view is below 150 degrees.
#pragma once

#include "platform/platform.h"

struct DustParticle;

// Fade level 0..255 of a cloud whose centre is distance world units from the eye: 0 up to 200,
// a linear ramp to 255 at 300, 255 beyond.
int DustFadeLevel(float distance);

// World units from the eye (minus the ship's position) to the particle's centre: what its fade
// level follows.
float DistanceFromEye(const DustParticle* particle);

void DrawDustField();
