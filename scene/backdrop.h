// The backdrop: the galaxy (billboard) sphere and the star-field (sky) sphere, centred on the
// eye and scaled by 10, with the warp's decay and trigger at their places in the draw
// sequence; the depth buffer is cleared after it, so it never hides what is drawn later.
#pragma once

#include "platform/platform.h"

// Builds scaling(10) x translation(-position): the spheres' world transform.
void BuildBackdropWorld(D3DXMATRIX* world);

void DrawBackdrop();
