// The X11 side of our windows (Linux build only): the keyboard focus, which SDL hands to our
// window when it is shown and leaves at None when the window goes, so that no other program on
// the display would get keys; and the errors of requests about windows that a window manager
// has already destroyed. Implementation: win32/window_x11.cpp.
#pragma once

#include <cstdint>

struct SDL_Window;

// The X window that has the keyboard focus now, to hand it back later; 0 when that is nobody,
// the pointer's window, or the window is not on X11.
uint64_t PlatformFocusBefore(SDL_Window* window);

// When the focus is still ours (or nobody's), hands it to `previous` if that window is still
// shown, otherwise to whatever window the pointer is in (PointerRoot). Waits until the server
// has done it.
void PlatformHandBackFocus(SDL_Window* window, uint64_t previous);

// Once the video subsystem is up: an X request about a window that no longer exists (a window
// manager's frame destroyed while SDL still asks where it is, as it does when our window is
// hidden) is let pass instead of ending the program, as Xlib's default handler would. Every
// other X error still goes to the handler that was there before.
void PlatformToleratePassingWindows();
