// The X11 side of our windows. See win32/window_x11.h.
#include "platform/win32/window_x11.h"

#include <SDL.h>
#include <SDL_syswm.h>

#ifdef SDL_VIDEO_DRIVER_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstring>

namespace {

bool X11Of(SDL_Window* window, Display** display, Window* x11Window) {
    if (!window) return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    *display = info.info.x11.display;
    *x11Window = info.info.x11.window;
    return true;
}

// A window that went away meanwhile makes XSetInputFocus fail; Xlib's default handler would
// end the program for that.
bool requestFailed = false;
int NoteFailure(Display*, XErrorEvent*) {
    requestFailed = true;
    return 0;
}

int (*handlerBefore)(Display*, XErrorEvent*) = nullptr;
int LetPassingWindowsGo(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow) return 0;
    return handlerBefore ? handlerBefore(display, error) : 0;
}

// EWMH: a window manager names a window of its own on the root window, and that window names
// itself; a name left by a manager that has gone names a window that no longer does.
bool WindowManagerRuns(Display* display) {
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    auto named = [&](Window on) -> Window {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        Window found = None;
        if (XGetWindowProperty(display, on, check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                               &after, &data) == Success &&
            data && type == XA_WINDOW && format == 32 && count == 1)
            found = *reinterpret_cast<Window*>(data);
        if (data) XFree(data);
        return found;
    };
    Window manager = named(DefaultRootWindow(display));
    return manager != None && named(manager) == manager;
}

}  // namespace

bool PlatformMapWindow(SDL_Window* window) {
    Display* display;
    Window ours;
    if (!X11Of(window, &display, &ours)) {
        SDL_ShowWindow(window);
        return true;
    }
    XMapRaised(display, ours);
    // The count of polls bounds the wait too, should the clock not advance.
    Uint32 start = SDL_GetTicks();
    for (int poll = 0; poll < kMapWaitMilliseconds / 5; ++poll) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, ours, &attributes) && attributes.map_state != IsUnmapped) {
            // SDL waits for a MapNotify only for a window that is not mapped yet.
            SDL_ShowWindow(window);
            // SDL gives a window shown without a window manager the focus with no fallback, so
            // a program that ends of a signal would leave it at nobody; the pointer's window
            // gets it then instead.
            if (!WindowManagerRuns(display)) {
                XSetInputFocus(display, ours, RevertToPointerRoot, CurrentTime);
                XFlush(display);
            }
            return true;
        }
        Uint32 waited = SDL_GetTicks() - start;
        if (waited >= static_cast<Uint32>(kMapWaitMilliseconds)) break;
        // A window manager that was still starting may have let the request go: ask again.
        if (poll % 100 == 99) XMapRaised(display, ours);
        SDL_Delay(5);
    }
    XFlush(display);
    return false;
}

void PlatformRequestMapAgain(SDL_Window* window) {
    Display* display;
    Window ours;
    if (!X11Of(window, &display, &ours)) return;
    XMapRaised(display, ours);
    XFlush(display);
}

void PlatformUnmapWindow(SDL_Window* window) {
    Display* display;
    Window ours;
    if (!X11Of(window, &display, &ours)) {
        SDL_HideWindow(window);
        return;
    }
    XWithdrawWindow(display, ours, DefaultScreen(display));
    XFlush(display);
}

void PlatformCoverScreen(SDL_Window* window) {
    Display* display;
    Window ours;
    if (!X11Of(window, &display, &ours) || WindowManagerRuns(display)) return;
    XWindowAttributes screen, now;
    if (!XGetWindowAttributes(display, DefaultRootWindow(display), &screen) ||
        !XGetWindowAttributes(display, ours, &now))
        return;
    if (now.x == 0 && now.y == 0 && now.width == screen.width && now.height == screen.height) return;
    XMoveResizeWindow(display, ours, 0, 0, screen.width, screen.height);
    XRaiseWindow(display, ours);
    // Done when this returns: the device asks the server for the window's size as it draws.
    XSync(display, False);
}

void PlatformPlaceWindow(SDL_Window* window, int x, int y, int width, int height) {
    Display* display;
    Window ours;
    if (!X11Of(window, &display, &ours) || WindowManagerRuns(display)) return;
    XMoveResizeWindow(display, ours, x, y, width, height);
    XSync(display, False);
}

bool PlatformWithoutWindowManager(SDL_Window* window) {
    Display* display;
    Window ours;
    return X11Of(window, &display, &ours) && !WindowManagerRuns(display);
}

void PlatformToleratePassingWindows() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || strcmp(driver, "x11") != 0 || handlerBefore) return;
    handlerBefore = XSetErrorHandler(LetPassingWindowsGo);
}

uint64_t PlatformFocusBefore(SDL_Window* window) {
    Display* display;
    Window ours;
    if (!X11Of(window, &display, &ours)) return 0;
    Window focus;
    int revert;
    XGetInputFocus(display, &focus, &revert);
    return focus == None || focus == PointerRoot ? 0 : focus;
}

void PlatformHandBackFocus(SDL_Window* window, uint64_t previous) {
    Display* display;
    Window ours;
    if (!X11Of(window, &display, &ours)) return;
    Window focus;
    int revert;
    XGetInputFocus(display, &focus, &revert);
    if (focus != ours && focus != None) return;  // someone else has it: leave it there
    XSync(display, False);
    int (*oldHandler)(Display*, XErrorEvent*) = XSetErrorHandler(NoteFailure);
    requestFailed = true;
    if (previous) {
        XWindowAttributes attributes;
        requestFailed = false;
        if (!XGetWindowAttributes(display, previous, &attributes) ||
            attributes.map_state != IsViewable) {
            requestFailed = true;
        } else {
            XSetInputFocus(display, previous, RevertToPointerRoot, CurrentTime);
            XSync(display, False);
        }
    }
    if (requestFailed) XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    XSetErrorHandler(oldHandler);
}
#else
bool PlatformMapWindow(SDL_Window* window) {
    SDL_ShowWindow(window);
    return true;
}
void PlatformRequestMapAgain(SDL_Window*) {}
void PlatformUnmapWindow(SDL_Window* window) { SDL_HideWindow(window); }
void PlatformCoverScreen(SDL_Window*) {}
void PlatformPlaceWindow(SDL_Window*, int, int, int, int) {}
bool PlatformWithoutWindowManager(SDL_Window*) { return false; }
void PlatformToleratePassingWindows() {}
uint64_t PlatformFocusBefore(SDL_Window*) { return 0; }
void PlatformHandBackFocus(SDL_Window*, uint64_t) {}
#endif
