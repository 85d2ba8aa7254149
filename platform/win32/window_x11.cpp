// Keyboard focus of our windows on X11. See win32/window_x11.h.
#include "platform/win32/window_x11.h"

#include <SDL.h>
#include <SDL_syswm.h>

#ifdef SDL_VIDEO_DRIVER_X11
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

}  // namespace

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
void PlatformToleratePassingWindows() {}
uint64_t PlatformFocusBefore(SDL_Window*) { return 0; }
void PlatformHandBackFocus(SDL_Window*, uint64_t) {}
#endif
