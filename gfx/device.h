// Device setup: the full-screen device, the viewport, the assets and lights, the standing render
// and sampler states, and the overlay's font. The start-up order around it is the shell's
// (StartUp, app/shell.h).
#pragma once

#include "platform/platform.h"

extern D3DPRESENT_PARAMETERS presentParams;
extern D3DVIEWPORT9 viewport;

// The graphics of start-up, once, before the first frame: the device on window, the viewport and
// a first clear, the assets, the lights and the standing states. Returns false, after printing
// one line naming what could not be created and why, when the program cannot go on.
bool InitGraphics(HWND window);

// The steps of start-up that make the device: the Direct3D object, the full-screen device
// on window, the viewport and a first clear.
bool CreateGraphicsDevice(HWND window);

// The render and sampler states that hold for the whole run.
void SetStandingStates();

// The overlay's font; false, with the reason reported, when it cannot be made.
bool CreateHudFont();
