// The keyboard's key map of the DirectInput layer (Linux build only). Implementation:
// dinput8/keymap_x11.cpp.
#pragma once

#include "platform/dinput8/dinput8.h"

// Fills the 256 key states of a keyboard read (0x80 down, 0 up), indexed by DIK code: from the
// X server's own key map when the window is on X11, which also knows keys pressed before the
// window existed; else from SDL's key state.
void PlatformReadKeyboard(HWND window, BYTE* state);
