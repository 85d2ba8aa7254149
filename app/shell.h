// The application shell: the window, the message and frame loop, and shutdown.
#pragma once

#include "platform/platform.h"

// The window procedure of "WindowClass1": the destroy message becomes the quit request.
LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Registers the class and creates the borderless screenWidth x screenHeight window at (0, 0).
// Returns null, after printing why, when the window cannot be created.
HWND CreateMainWindow(HINSTANCE instance);

// Runs the main loop until the quit message: each pass takes at most one message, then draws
// exactly one frame with renderFrame, then polls Escape. Returns the quit message's wParam.
int RunMainLoop(HWND window, void (*renderFrame)());

// Gives back the objects released at shutdown and unacquires the input devices.
void ReleaseResources();

// After ReleaseResources: gives back what it leaves to the end of the process (the other
// meshes, the textures, the capture target, the input devices), so that the device goes away
// with its last reference instead of inside the platform's own exit.
void ReleaseRemainingObjects();

// Prints the one line for a start-up step that cannot go on: what failed and why.
void ReportStartupFailure(const char* what, const char* why);
