// The application shell: the window, start-up, the message and frame loop, and shutdown.
#pragma once

#include "platform/platform.h"

// The window procedure of "WindowClass1": the destroy message becomes the quit request.
LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Registers the class and creates the borderless screenWidth x screenHeight window at (0, 0).
// Returns null, after printing why, when the window cannot be created.
HWND CreateMainWindow(HINSTANCE instance);

// Start-up, once, before the first frame, in this order: the graphics (InitGraphics), the
// identity view matrix and the ship's start axes, the overlay's font, the random seed and the
// counter frequency, the input devices, the dust field. Returns false, after printing one line
// naming what could not be created and why, when the program cannot go on.
bool StartUp(HWND window, HINSTANCE instance);

// Runs the main loop until the quit message: each pass takes at most one message, then draws
// exactly one frame with renderFrame, then polls Escape. Returns the quit message's wParam.
int RunMainLoop(HWND window, void (*renderFrame)());

// Gives back the objects released at shutdown and unacquires the input devices.
void ReleaseResources();

// After ReleaseResources: gives back what it leaves to the end of the process (the other
// meshes, the textures, the capture target, the input devices), so that the device goes away
// with its last reference instead of inside the platform's own exit.
void ReleaseRemainingObjects();
