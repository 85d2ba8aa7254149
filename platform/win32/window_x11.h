// The X11 side of our windows (Linux build only): the keyboard focus, which SDL hands to our
// window when it is shown and leaves at None when the window goes, so that no other program on
// the display would get keys; the errors of requests about windows that a window manager has
// already destroyed; showing and hiding without SDL's waits for the server's MapNotify and
// UnmapNotify, which have no deadline (a window manager that never maps the window would stop
// the program for good); and a full-screen window that covers the screen where no window
// manager makes it do so. Implementation: win32/window_x11.cpp.
#pragma once

#include <cstdint>
#include <string>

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

// Start-up's X errors, from the video's start to the end of the device's creation: each is
// kept for the step that caused it to name, instead of ending the program as Xlib's default
// handler would (a GL driver that cannot start makes the server refuse its requests). Begin
// after PlatformToleratePassingWindows, whose handler keeps them; End lets errors go to the
// handler before again, and is harmless when repeated.
void PlatformBeginStartupErrorWatch();
void PlatformEndStartupErrorWatch();
// The first X error kept since the last call, as a phrase ("the X server refused
// X_GLXCreateContext: BadValue"), or empty. Waits first for the server's answer to every
// request made on the window's display (none when window is null).
std::string PlatformTakeStartupError(SDL_Window* window);
// What a user whose display's OpenGL cannot start should do, as a phrase.
const char* PlatformGlDriverAdvice();

// Asks for the window to be mapped and raised (again every half second, for a window manager
// that let a request go), and waits until the server has mapped it, at most
// kMapWaitMilliseconds. True once it is mapped, and then SDL knows it as shown. False when
// the map did not come in time: the request stands, the window appears whenever the server (or
// its window manager) maps it, and SDL learns of it from the MapNotify in its event queue.
constexpr int kMapWaitMilliseconds = 1500;
bool PlatformMapWindow(SDL_Window* window);
// Asks the window manager, again, to map a window whose map never came.
void PlatformRequestMapAgain(SDL_Window* window);
// Withdraws the window without waiting; SDL learns of it from the UnmapNotify.
void PlatformUnmapWindow(SDL_Window* window);
// Asks the window manager to iconify the window, keeping its full-screen state for when it is
// shown again; without a window manager nothing happens.
void PlatformIconifyWindow(SDL_Window* window);

// Without a window manager (which gives a full-screen window the screen itself), moves and
// sizes a full-screen window to cover the whole screen, unless it does already. Under a window
// manager it does nothing.
void PlatformCoverScreen(SDL_Window* window);
// Whether the window is on an X display where no window manager runs.
bool PlatformWithoutWindowManager(SDL_Window* window);
// Without a window manager, puts the window back at a rectangle of its own.
void PlatformPlaceWindow(SDL_Window* window, int x, int y, int width, int height);

// The OpenGL driver's load (most of a window's creation: the driver and its compiler are large
// libraries) on a thread of its own while SDL's video starts on the calling thread. Begin it
// before SDL_InitSubSystem(SDL_INIT_VIDEO) and after SDL's other libraries are loaded (a
// library's load waits for another's to end); Finish it before the first SDL_CreateWindow,
// which then finds the driver loaded, and before the environment is changed (the thread reads
// it, and the libraries' start-up may). Begin does nothing without an X display, or where the
// display's GL is not Mesa's.
void PlatformBeginGlDriverLoad();
void PlatformFinishGlDriverLoad();
