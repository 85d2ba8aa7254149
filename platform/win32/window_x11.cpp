// The X11 side of our windows. See win32/window_x11.h.
#include "platform/win32/window_x11.h"

#include <SDL.h>
#include <SDL_syswm.h>

#ifdef SDL_VIDEO_DRIVER_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

// While start-up is watched, its first X error is kept (the handler may make no request
// itself) and named once the step is over.
struct StartupError {
    bool watching = false;
    bool kept = false;
    XErrorEvent error = {};
};
StartupError startup;

int (*handlerBefore)(Display*, XErrorEvent*) = nullptr;
int LetPassingWindowsGo(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow) return 0;
    if (startup.watching) {
        if (!startup.kept) startup.error = *error;
        startup.kept = true;
        return 0;
    }
    return handlerBefore ? handlerBefore(display, error) : 0;
}

// The request's name as Xlib's error database has it ("X_GLXCreateContext"); an extension's
// requests are listed under the extension's name and the minor code.
std::string RequestName(Display* display, int major, int minor) {
    char name[128] = "";
    char key[160];
    if (major < 128) {
        snprintf(key, sizeof key, "%d", major);
        XGetErrorDatabaseText(display, "XRequest", key, "", name, sizeof name);
    } else {
        int count = 0;
        char** extensions = XListExtensions(display, &count);
        for (int i = 0; extensions && i < count && !*name; ++i) {
            int opcode, event, error;
            if (!XQueryExtension(display, extensions[i], &opcode, &event, &error) || opcode != major)
                continue;
            snprintf(key, sizeof key, "%s.%d", extensions[i], minor);
            XGetErrorDatabaseText(display, "XRequest", key, "", name, sizeof name);
            if (!*name) snprintf(name, sizeof name, "%s request %d", extensions[i], minor);
        }
        if (extensions) XFreeExtensionList(extensions);
    }
    if (!*name) snprintf(name, sizeof name, "request %d.%d", major, minor);
    return name;
}

// A request about the window to the window manager (withdraw, iconify), sent without waiting;
// off X, SDL's own call.
void AskWindowManager(SDL_Window* window, Status (*request)(Display*, Window, int),
                      void (*otherwise)(SDL_Window*)) {
    Display* display;
    Window ours;
    if (!X11Of(window, &display, &ours)) {
        otherwise(window);
        return;
    }
    request(display, ours, DefaultScreen(display));
    XFlush(display);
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

// The driver's load on its thread (see PlatformBeginGlDriverLoad). The libraries stay loaded:
// the GL library's own load of them, and its use of them, follow at once.
struct DriverLoad {
    bool running = false;
    pthread_t thread = {};
};
DriverLoad driverLoad;

// Where Mesa's drivers are: the folder LIBGL_DRIVERS_PATH names first, which Mesa looks in
// before its own, else the folder "dri" beside Mesa's GLX library. Empty when the GL library
// would not be Mesa's: another vendor's GLX asked for, or NVIDIA's driver running.
std::string MesaDriverFolder(void* mesaGlx) {
    const char* vendor = getenv("__GLX_VENDOR_LIBRARY_NAME");
    if ((vendor && strcmp(vendor, "mesa") != 0) || access("/dev/nvidiactl", F_OK) == 0) return "";
    if (const char* paths = getenv("LIBGL_DRIVERS_PATH"))
        return std::string(paths, strcspn(paths, ":"));
    link_map* map = nullptr;
    if (dlinfo(mesaGlx, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return "";
    std::string folder = map->l_name;
    size_t slash = folder.rfind('/');
    return slash == std::string::npos ? "" : folder.substr(0, slash) + "/dri";
}

// Mesa's drivers are one library under many names (one per driver, links to one file or small
// libraries over one shared core), so loading it under the software rasterizer's name, with
// the flags Mesa's loader uses, loads what the GL library then loads for whichever driver the
// display needs, and finds loaded.
void* LoadGlDriver(void*) {
    void* mesaGlx = dlopen("libGLX_mesa.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (!mesaGlx) return nullptr;
    std::string folder = MesaDriverFolder(mesaGlx);
    if (!folder.empty()) dlopen((folder + "/swrast_dri.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
    return nullptr;
}

}  // namespace

void PlatformBeginGlDriverLoad() {
    const char* driver = getenv("SDL_VIDEODRIVER");
    if (driverLoad.running || (driver && strcmp(driver, "x11") != 0) || !getenv("DISPLAY")) return;
    driverLoad.running = pthread_create(&driverLoad.thread, nullptr, LoadGlDriver, nullptr) == 0;
}

void PlatformFinishGlDriverLoad() {
    if (!driverLoad.running) return;
    pthread_join(driverLoad.thread, nullptr);
    driverLoad.running = false;
}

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
    AskWindowManager(window, XWithdrawWindow, SDL_HideWindow);
}

// SDL's own minimise would take the window out of full screen first, and put it back only as
// SDL sees the restore: the plain request leaves the window manager's state as it was.
void PlatformIconifyWindow(SDL_Window* window) {
    AskWindowManager(window, XIconifyWindow, SDL_MinimizeWindow);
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
    if (!driver || strcmp(driver, "x11") != 0) return;
    // Put in place again where a restart of the video replaced it, never chained to itself.
    int (*before)(Display*, XErrorEvent*) = XSetErrorHandler(LetPassingWindowsGo);
    if (before != LetPassingWindowsGo) handlerBefore = before;
}

// The watch is a state of the passing windows' handler, which is in place on X.
void PlatformBeginStartupErrorWatch() { startup.watching = handlerBefore != nullptr; }

void PlatformEndStartupErrorWatch() { startup = StartupError(); }

std::string PlatformTakeStartupError(SDL_Window* window) {
    Display* display;
    Window ours;
    if (X11Of(window, &display, &ours)) XSync(display, False);
    if (!startup.kept) return "";
    XErrorEvent error = startup.error;
    startup.kept = false;
    char text[128] = "";
    XGetErrorText(error.display, error.error_code, text, sizeof text);
    text[strcspn(text, " ")] = '\0';  // "BadValue", without the explanation
    return "the X server refused " +
           RequestName(error.display, error.request_code, error.minor_code) + ": " + text;
}

const char* PlatformGlDriverAdvice() {
    // Mesa asks the server for indirect GLX when told to, and most servers refuse it.
    if (getenv("LIBGL_ALWAYS_INDIRECT"))
        return "unset LIBGL_ALWAYS_INDIRECT, or start the X server with +iglx";
    return "install the display's OpenGL driver (apt-get install libgl1-mesa-dri)";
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
void PlatformBeginGlDriverLoad() {}
void PlatformFinishGlDriverLoad() {}
bool PlatformMapWindow(SDL_Window* window) {
    SDL_ShowWindow(window);
    return true;
}
void PlatformRequestMapAgain(SDL_Window*) {}
void PlatformUnmapWindow(SDL_Window* window) { SDL_HideWindow(window); }
void PlatformIconifyWindow(SDL_Window* window) { SDL_MinimizeWindow(window); }
void PlatformCoverScreen(SDL_Window*) {}
void PlatformPlaceWindow(SDL_Window*, int, int, int, int) {}
bool PlatformWithoutWindowManager(SDL_Window*) { return false; }
void PlatformToleratePassingWindows() {}
void PlatformBeginStartupErrorWatch() {}
void PlatformEndStartupErrorWatch() {}
std::string PlatformTakeStartupError(SDL_Window*) { return ""; }
const char* PlatformGlDriverAdvice() { return "install the display's OpenGL driver"; }
uint64_t PlatformFocusBefore(SDL_Window*) { return 0; }
void PlatformHandBackFocus(SDL_Window*, uint64_t) {}
#endif
