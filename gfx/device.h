// Device setup: the full-screen device, the viewport, the standing render and sampler states,
// the font, the random seed and the counter frequency, then the rest of start-up.
#pragma once

#include "platform/platform.h"

extern D3DPRESENT_PARAMETERS presentParams;
extern D3DVIEWPORT9 viewport;

// Runs start-up once, before the first frame. Returns false, after printing one line naming
// what could not be created and why, when the program cannot go on.
bool InitGraphics(HWND window, HINSTANCE instance);

// The steps of start-up that make the device: the Direct3D object, the full-screen device
// on window, the viewport and a first clear.
bool CreateGraphicsDevice(HWND window);

// The render and sampler states that hold for the whole run.
void SetStandingStates();

// The overlay's font; false, with the reason reported, when it cannot be made.
bool CreateHudFont();
