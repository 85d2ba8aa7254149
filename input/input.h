// Keyboard and mouse through DirectInput 8, sampled once a frame into flags that are exactly
// 0 or 1 (levels: 1 in every frame in which the key or button is down at the read).
#pragma once

#include "platform/platform.h"

// The snapshots of the last reads: one byte per DIK scan code (bit 7 = down), and the mouse
// record (motion since the previous read; rgbButtons bit 7 = down).
extern BYTE keyState[256];
extern DIMOUSESTATE mouseState;

// Creates the DirectInput object and the system keyboard and mouse on window, shares them with
// other programs while window is in front, and acquires both. A device that cannot be created
// is reported on one line and left null; the program then runs without it.
void CreateInputDevices(HWND window, HINSTANCE hInstance);

// Samples the mouse into leftButtonDown and rightButtonDown.
void ReadMouse();

// Samples the keyboard into the fourteen key flags, all from one snapshot.
void ReadKeyboard();
