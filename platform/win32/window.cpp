// Window and message services over SDL2. See win32/window.h.
#include "platform/win32/window.h"

#include "platform/failure/failure.h"
#include "platform/win32/termination.h"
#include "platform/win32/window_x11.h"

#include <SDL.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

struct WindowClass {
    std::string name;
    WNDPROC procedure;
    HCURSOR cursor;
};

struct Window {
    SDL_Window* sdl;
    WNDPROC procedure;
    bool destroyed;
    uint64_t focusBefore;  // the X window that had the keyboard focus before ours
    RECT created;          // where CreateWindowExA put it, for when full screen ends
    bool fullScreen;
    Uint32 mapAskedAt;     // when the map was last asked for, while it has not come (0: none)
};

// The handle LoadCursorA gives for IDC_ARROW.
const HCURSOR arrowCursor = reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(32512));

std::vector<WindowClass> windowClasses;
// Index + 1 is the window handle's value, so a handle is never null and never reused.
std::vector<Window> windows;
// Posted messages come before window-system input, and the quit request after both, as on the
// platform.
std::deque<MSG> postedMessages;
std::deque<MSG> inputMessages;
bool quitRequested = false;
int quitCode = 0;
// Whether the input queue holds its one WM_MOUSEMOVE: the message is queued at the first
// motion after the last one was taken, and gets the pointer's latest position (and window)
// whenever the pointer moves again before it is taken.
bool mouseMoveQueued = false;

// A window whose full-screen state SDL has still to note (see PlatformCoverForFullScreen), and
// the thread noting it, while it runs.
struct FullScreenAside {
    SDL_Window* sdl = nullptr;
    bool running = false;
    pthread_t thread = {};
};
FullScreenAside aside;

void* NoteFullScreen(void* sdl) {
    SDL_SetWindowFullscreen(static_cast<SDL_Window*>(sdl), SDL_WINDOW_FULLSCREEN_DESKTOP);
    return nullptr;
}

Window* FindWindow(HWND handle) {
    PlatformSettleFullScreen();
    uintptr_t index = reinterpret_cast<uintptr_t>(handle);
    if (index == 0 || index > windows.size()) return nullptr;
    Window* window = &windows[index - 1];
    return window->destroyed ? nullptr : window;
}

HWND HandleOf(size_t index) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(index + 1)); }

Window* WindowOfSdl(SDL_Window* sdl) {
    for (Window& window : windows)
        if (!window.destroyed && window.sdl == sdl) return &window;
    return nullptr;
}

int VirtualKeyToScancode(int virtualKey) {
    if (virtualKey >= 'A' && virtualKey <= 'Z') return SDL_SCANCODE_A + (virtualKey - 'A');
    if (virtualKey >= '1' && virtualKey <= '9') return SDL_SCANCODE_1 + (virtualKey - '1');
    if (virtualKey == '0') return SDL_SCANCODE_0;
    if (virtualKey >= VK_F1 && virtualKey < VK_F1 + 12) return SDL_SCANCODE_F1 + (virtualKey - VK_F1);
    switch (virtualKey) {
    case VK_ESCAPE: return SDL_SCANCODE_ESCAPE;
    case VK_RETURN: return SDL_SCANCODE_RETURN;
    case VK_SPACE: return SDL_SCANCODE_SPACE;
    case VK_TAB: return SDL_SCANCODE_TAB;
    case VK_BACK: return SDL_SCANCODE_BACKSPACE;
    case VK_LEFT: return SDL_SCANCODE_LEFT;
    case VK_RIGHT: return SDL_SCANCODE_RIGHT;
    case VK_UP: return SDL_SCANCODE_UP;
    case VK_DOWN: return SDL_SCANCODE_DOWN;
    case VK_SHIFT: return SDL_SCANCODE_LSHIFT;
    case VK_CONTROL: return SDL_SCANCODE_LCTRL;
    case VK_MENU: return SDL_SCANCODE_LALT;
    default: return SDL_SCANCODE_UNKNOWN;
    }
}

int ScancodeToVirtualKey(SDL_Scancode code) {
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) return 'A' + (code - SDL_SCANCODE_A);
    if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9) return '1' + (code - SDL_SCANCODE_1);
    if (code == SDL_SCANCODE_0) return '0';
    for (int key = 1; key < 256; ++key)
        if (VirtualKeyToScancode(key) == code) return key;
    return 0;
}

void QueueInput(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!window) return;
    MSG msg = {};
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = SDL_GetTicks();
    inputMessages.push_back(msg);
}

LPARAM PointParam(int x, int y) {
    return static_cast<LPARAM>((static_cast<uint32_t>(y & 0xFFFF) << 16) | (x & 0xFFFF));
}

void QueueMouseMove(HWND window, int x, int y) {
    if (!window) return;
    if (mouseMoveQueued) {
        for (MSG& msg : inputMessages) {
            if (msg.message != WM_MOUSEMOVE) continue;
            msg.hwnd = window;
            msg.lParam = PointParam(x, y);
            msg.time = SDL_GetTicks();
            return;
        }
    }
    QueueInput(window, WM_MOUSEMOVE, 0, PointParam(x, y));
    mouseMoveQueued = true;
}

void CloseEveryWindow() {
    for (size_t i = 0; i < windows.size(); ++i)
        if (!windows[i].destroyed) QueueInput(HandleOf(i), WM_CLOSE, 0, 0);
}

// A full-screen window moved or sized from outside covers the screen again, letterboxing its
// picture anew, as a window manager keeps a full-screen window on the screen.
void KeepFullScreen(HWND handle) {
    Window* window = FindWindow(handle);
    if (window && window->fullScreen) PlatformCoverScreen(window->sdl);
}

// A full-screen window that loses the focus goes to the background, as on the platform: its
// window manager iconifies it, and its device is lost until it is shown with the focus again.
void IconifyInBackground(HWND handle) {
    Window* window = FindWindow(handle);
    if (window && window->fullScreen) PlatformIconifyWindow(window->sdl);
}

// The window manager never mapped the window in time: the request is made again each second,
// in case the manager that had it went away or had not started yet.
void AskForLateMaps() {
    Uint32 now = SDL_GetTicks();
    for (Window& window : windows) {
        if (window.destroyed || window.mapAskedAt == 0) continue;
        if (SDL_GetWindowFlags(window.sdl) & SDL_WINDOW_SHOWN) {
            window.mapAskedAt = 0;
            SDL_RaiseWindow(window.sdl);
        } else if (now - window.mapAskedAt >= 1000) {
            PlatformRequestMapAgain(window.sdl);
            window.mapAskedAt = now ? now : 1;
        }
    }
}

// Turns one window-system event into the message the platform would queue for it.
void TranslateSdlEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT:
        // A termination request (for example Ctrl+C in the terminal) closes every window.
        CloseEveryWindow();
        break;
    case SDL_WINDOWEVENT: {
        HWND window = PlatformWindowFromSdlId(event.window.windowID);
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE: QueueInput(window, WM_CLOSE, 0, 0); break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: QueueInput(window, WM_SETFOCUS, 0, 0); break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            QueueInput(window, WM_KILLFOCUS, 0, 0);
            IconifyInBackground(window);
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            QueueInput(window, WM_SIZE, 0, PointParam(event.window.data1, event.window.data2));
            KeepFullScreen(window);
            break;
        case SDL_WINDOWEVENT_MOVED:
        case SDL_WINDOWEVENT_RESIZED: KeepFullScreen(window); break;
        default: break;
        }
        break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        HWND window = PlatformWindowFromSdlId(event.key.windowID);
        int key = ScancodeToVirtualKey(event.key.keysym.scancode);
        LPARAM flags = static_cast<LPARAM>(event.key.keysym.scancode) << 16;
        QueueInput(window, event.type == SDL_KEYDOWN ? WM_KEYDOWN : WM_KEYUP, key, flags);
        break;
    }
    case SDL_MOUSEMOTION:
        QueueMouseMove(PlatformWindowFromSdlId(event.motion.windowID), event.motion.x,
                       event.motion.y);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        bool down = event.type == SDL_MOUSEBUTTONDOWN;
        UINT message = 0;
        if (event.button.button == SDL_BUTTON_LEFT) message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
        if (event.button.button == SDL_BUTTON_RIGHT) message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
        if (event.button.button == SDL_BUTTON_MIDDLE) message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
        if (message)
            QueueInput(PlatformWindowFromSdlId(event.button.windowID), message, 0,
                       PointParam(event.button.x, event.button.y));
        break;
    }
    case SDL_MOUSEWHEEL:
        QueueInput(PlatformWindowFromSdlId(event.wheel.windowID), WM_MOUSEWHEEL,
                   static_cast<WPARAM>(static_cast<uint32_t>(event.wheel.y * 120) << 16), 0);
        break;
    default: break;
    }
}

void DrainSdlEvents() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    PlatformSettleFullScreen();
    SDL_Event event;
    while (SDL_PollEvent(&event)) TranslateSdlEvent(event);
    AskForLateMaps();
}

bool Matches(const MSG& msg, HWND window, UINT filterMin, UINT filterMax) {
    if (window && msg.hwnd != window) return false;
    if (filterMin == 0 && filterMax == 0) return true;
    return msg.message >= filterMin && msg.message <= filterMax;
}

bool TakeFrom(std::deque<MSG>& queue, LPMSG msg, HWND window, UINT filterMin, UINT filterMax,
              bool remove) {
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (!Matches(*it, window, filterMin, filterMax)) continue;
        *msg = *it;
        if (remove) queue.erase(it);
        return true;
    }
    return false;
}

// The pointer over a window of a class with the arrow cursor is the arrow, not the X server's
// default cross, which SDL would otherwise leave.
void ShowClassCursor(HCURSOR cursor) {
    static SDL_Cursor* arrow = nullptr;
    if (cursor != arrowCursor) return;
    if (!arrow) arrow = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    if (arrow) SDL_SetCursor(arrow);
}

// At exit the keyboard focus goes back to where it was, or to the pointer's window, so that the
// next program on the display gets keys; left to the window system it would stay at nobody.
void HandBackFocusAtExit() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    PlatformSettleFullScreen();
    for (const Window& window : windows)
        if (!window.destroyed) PlatformHandBackFocus(window.sdl, window.focusBefore);
}

// SDL's video start, with the GL driver's load on its thread beside it. The X video start
// opens an input method, whose local form reads and parses the locale's whole compose table
// (half a megabyte of text for a UTF-8 locale, some 12 ms of the start). The program takes
// keys, never text, so that open gets an empty table; the variable is as it was once the video
// has started. The environment changes only while no other thread can read it: before the
// driver's thread starts and after it ended.
int InitVideoBesideDriverLoad() {
    const char* before = getenv("XCOMPOSEFILE");
    std::string kept = before ? before : "";
    setenv("XCOMPOSEFILE", "/dev/null", 1);
    PlatformBeginGlDriverLoad();
    int result = SDL_InitSubSystem(SDL_INIT_VIDEO);
    PlatformFinishGlDriverLoad();
    if (before)
        setenv("XCOMPOSEFILE", kept.c_str(), 1);
    else
        unsetenv("XCOMPOSEFILE");
    return result;
}

bool Named(const char* variable) {
    const char* value = getenv(variable);
    return value && *value;
}

// A Wayland display the client library can reach: its socket's path, or a name in the user's
// runtime folder.
bool WaylandReachable() {
    return Named("WAYLAND_DISPLAY") &&
           (getenv("WAYLAND_DISPLAY")[0] == '/' || Named("XDG_RUNTIME_DIR"));
}

// The video drivers SDL may try: only those of the displays the environment names, X first
// (the window the layer's focus and key map know). SDL left to try every driver it has would
// ask the Wayland client library to reach a compositor nobody named, and that library tells
// stderr about it (without XDG_RUNTIME_DIR, as under cron, ssh or env -i). A driver the user
// names is theirs to choose.
void ChooseVideoDrivers() {
    std::string drivers = Named("DISPLAY") ? "x11" : "";
    if (WaylandReachable()) drivers += drivers.empty() ? "wayland" : ",wayland";
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
}

// Starts SDL's video on a real display. Without one SDL would fall back to its invisible
// off-screen driver; a program nobody can see is a failure unless that driver was asked for.
bool StartVideo() {
    bool asked = getenv("SDL_VIDEODRIVER") != nullptr;
    if (!asked && !Named("DISPLAY") && !Named("WAYLAND_DISPLAY")) {
        PlatformSetFailure("no display (neither DISPLAY nor WAYLAND_DISPLAY is set); run it on a "
                           "desktop or under Xvfb");
        return false;
    }
    if (!asked && !Named("DISPLAY") && !WaylandReachable()) {
        PlatformSetFailure("no display (WAYLAND_DISPLAY is %s, but XDG_RUNTIME_DIR, the folder "
                           "of its socket, is not set); run it on a desktop or under Xvfb",
                           getenv("WAYLAND_DISPLAY"));
        return false;
    }
    if (!asked) ChooseVideoDrivers();
    // SDL's event start loads its D-Bus library: done before the driver's load begins, which
    // it would otherwise wait for.
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) {
        PlatformSetFailure("SDL's event queue cannot start (%s)", SDL_GetError());
        return false;
    }
    int started = InitVideoBesideDriverLoad();
    SDL_QuitSubSystem(SDL_INIT_EVENTS);  // the video holds the events from here
    if (started != 0) {
        PlatformSetFailure("no display (%s); run it on a desktop or under Xvfb", SDL_GetError());
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    bool invisible = driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0);
    if (invisible && !asked) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        PlatformSetFailure("no display can be opened (DISPLAY is %s); run it on a desktop or "
                           "under Xvfb", getenv("DISPLAY") ? getenv("DISPLAY") : "not set");
        return false;
    }
    PlatformToleratePassingWindows();
    PlatformBeginStartupErrorWatch();
    return true;
}

// The GL driver's own report of a start that fails ("libGL error: ..." lines, which a user
// cannot act on) is held while it starts: replayed when it started after all, dropped when our
// one line names the failure. Never held when LIBGL_DEBUG asks the driver to say more.
struct HeldOutput {
    int saved = -1;  // the real stderr
    int held = -1;   // what was written meanwhile
};

HeldOutput HoldDriverOutput() {
    HeldOutput output;
    const char* debug = getenv("LIBGL_DEBUG");
    if (debug && strstr(debug, "verbose")) return output;
    fflush(stderr);
    output.held = memfd_create("driver-output", MFD_CLOEXEC);
    output.saved = output.held < 0 ? -1 : fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (output.saved < 0 || dup2(output.held, 2) < 0) {
        if (output.saved >= 0) close(output.saved);
        if (output.held >= 0) close(output.held);
        return HeldOutput();
    }
    return output;
}

void ReleaseDriverOutput(const HeldOutput& output, bool replay) {
    if (output.saved < 0) return;
    fflush(stderr);
    dup2(output.saved, 2);
    close(output.saved);
    char buffer[4096];
    ssize_t count;
    lseek(output.held, 0, SEEK_SET);
    while (replay && (count = read(output.held, buffer, sizeof buffer)) > 0)
        if (write(2, buffer, static_cast<size_t>(count)) < 0) break;
    close(output.held);
}

// The window, with the display's OpenGL driver loaded first (as window creation would): a
// driver that cannot start is named as such, whether it says so or the X server refuses its
// requests.
SDL_Window* CreateGlWindow(const char* title, int x, int y, int width, int height, Uint32 flags) {
    HeldOutput output = HoldDriverOutput();
    std::string refused;
    SDL_Window* sdl = nullptr;
    bool loaded = SDL_GL_LoadLibrary(nullptr) == 0;
    if (loaded) sdl = SDL_CreateWindow(title, x, y, width, height, flags | SDL_WINDOW_OPENGL);
    refused = PlatformTakeStartupError(sdl);
    // The window holds the driver from here on; ours was only the first load, given back so
    // that the last window's end unloads it.
    if (loaded) SDL_GL_UnloadLibrary();
    bool driverFailed = !loaded || !refused.empty();
    ReleaseDriverOutput(output, !driverFailed);
    if (driverFailed) {
        if (sdl) SDL_DestroyWindow(sdl);
        PlatformSetFailure("OpenGL cannot start on this display (%s); %s",
                           refused.empty() ? SDL_GetError() : refused.c_str(),
                           PlatformGlDriverAdvice());
        return nullptr;
    }
    if (!sdl) PlatformSetFailure("the window cannot be created (%s)", SDL_GetError());
    return sdl;
}

}  // namespace

SDL_Window* PlatformSdlWindow(HWND handle) {
    Window* window = FindWindow(handle);
    return window ? window->sdl : nullptr;
}

void PlatformSetFullScreen(SDL_Window* sdl, bool fullScreen) {
    PlatformSettleFullScreen();
    SDL_SetWindowFullscreen(sdl, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    Window* window = WindowOfSdl(sdl);
    if (!window) return;
    bool was = window->fullScreen;
    window->fullScreen = fullScreen;
    const RECT& at = window->created;
    if (fullScreen)
        PlatformCoverScreen(sdl);
    else if (was)
        PlatformPlaceWindow(sdl, at.left, at.top, at.right - at.left, at.bottom - at.top);
}

bool PlatformCoverForFullScreen(SDL_Window* sdl) {
    PlatformSettleFullScreen();
    Window* window = WindowOfSdl(sdl);
    if (!window || !PlatformWithoutWindowManager(sdl)) return false;
    window->fullScreen = true;
    PlatformCoverScreen(sdl);
    aside.sdl = sdl;
    return true;
}

void PlatformFinishFullScreenAside() {
    if (!aside.sdl || aside.running) return;
    if (pthread_create(&aside.thread, nullptr, NoteFullScreen, aside.sdl) == 0)
        aside.running = true;
    else
        PlatformSettleFullScreen();
}

void PlatformSettleFullScreen() {
    if (!aside.sdl) return;
    // SDL's event watchers run on the noting thread too, and may come back here.
    if (aside.running && pthread_equal(pthread_self(), aside.thread)) return;
    if (aside.running)
        pthread_join(aside.thread, nullptr);
    else
        NoteFullScreen(aside.sdl);
    aside = FullScreenAside();
}

HWND PlatformWindowFromSdlId(uint32_t windowId) {
    PlatformSettleFullScreen();
    for (size_t i = 0; i < windows.size(); ++i)
        if (!windows[i].destroyed && SDL_GetWindowID(windows[i].sdl) == windowId) return HandleOf(i);
    return nullptr;
}

HMODULE GetModuleHandleA(LPCSTR) { return reinterpret_cast<HMODULE>(static_cast<uintptr_t>(1)); }

ATOM RegisterClassExA(const WNDCLASSEXA* windowClass) {
    if (!windowClass || !windowClass->lpszClassName || !windowClass->lpfnWndProc) return 0;
    windowClasses.push_back(
        {windowClass->lpszClassName, windowClass->lpfnWndProc, windowClass->hCursor});
    return static_cast<ATOM>(windowClasses.size());
}

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND, HMENU, HINSTANCE, LPVOID) {
    const WindowClass* found = nullptr;
    for (const WindowClass& windowClass : windowClasses)
        if (className && windowClass.name == className) found = &windowClass;
    if (!found) {
        PlatformSetFailure("window class \"%s\" is not registered", className ? className : "");
        return nullptr;
    }
    if (!SDL_WasInit(SDL_INIT_VIDEO) && !StartVideo()) return nullptr;
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (style & WS_POPUP) flags |= SDL_WINDOW_BORDERLESS;
    SDL_Window* sdl = CreateGlWindow(windowName ? windowName : "", x, y, width, height, flags);
    if (!sdl) return nullptr;
    static bool handBackRegistered = false;
    if (!handBackRegistered) handBackRegistered = atexit(HandBackFocusAtExit) == 0;
    windows.push_back({sdl, found->procedure, false, PlatformFocusBefore(sdl),
                       RECT{x, y, x + width, y + height}, false, 0});
    ShowClassCursor(found->cursor);
    HWND handle = HandleOf(windows.size() - 1);
    SendMessageA(handle, WM_CREATE, 0, 0);
    if (style & WS_VISIBLE) ShowWindow(handle, SW_SHOW);
    return handle;
}

BOOL ShowWindow(HWND handle, int command) {
    SDL_Window* sdl = PlatformSdlWindow(handle);
    if (!sdl) return FALSE;
    bool wasVisible = (SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN) != 0;
    Window* window = FindWindow(handle);
    if (command == SW_HIDE) {
        window->mapAskedAt = 0;
        PlatformUnmapWindow(sdl);
    } else if (PlatformMapWindow(sdl)) {
        window->mapAskedAt = 0;
        SDL_RaiseWindow(sdl);
    } else {
        Uint32 now = SDL_GetTicks();
        window->mapAskedAt = now ? now : 1;
    }
    return wasVisible ? TRUE : FALSE;
}

// The window goes away for the program at once; its SDL window is only hidden, because a
// Direct3D device may still draw through the GL context made on it until it is released.
BOOL DestroyWindow(HWND handle) {
    Window* window = FindWindow(handle);
    if (!window) return FALSE;
    SendMessageA(handle, WM_DESTROY, 0, 0);
    window = FindWindow(handle);
    if (!window) return TRUE;
    PlatformHandBackFocus(window->sdl, window->focusBefore);
    PlatformUnmapWindow(window->sdl);
    window->destroyed = true;
    return TRUE;
}

BOOL PeekMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMessage) {
    bool remove = (removeMessage & PM_REMOVE) != 0;
    PlatformMessageLoopRuns();
    PlatformEndStartupErrorWatch();
    if (PlatformTakeTerminationRequest()) CloseEveryWindow();
    if (TakeFrom(postedMessages, msg, window, filterMin, filterMax, remove)) return TRUE;
    DrainSdlEvents();
    if (TakeFrom(inputMessages, msg, window, filterMin, filterMax, remove)) {
        if (remove && msg->message == WM_MOUSEMOVE) mouseMoveQueued = false;
        return TRUE;
    }
    if (quitRequested && Matches(MSG{nullptr, WM_QUIT, 0, 0, 0, {0, 0}}, nullptr, filterMin,
                                 filterMax)) {
        *msg = MSG{};
        msg->message = WM_QUIT;
        msg->wParam = static_cast<WPARAM>(quitCode);
        if (remove) {
            quitRequested = false;
            PlatformMessageLoopEnded();
        }
        return TRUE;
    }
    return FALSE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG* msg) {
    if (!msg) return 0;
    return SendMessageA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window && !FindWindow(window)) return FALSE;
    MSG msg = {};
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = SDL_WasInit(SDL_INIT_TIMER | SDL_INIT_VIDEO) ? SDL_GetTicks() : 0;
    postedMessages.push_back(msg);
    return TRUE;
}

LRESULT SendMessageA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* window = FindWindow(handle);
    if (!window) return 0;
    return window->procedure(handle, message, wParam, lParam);
}

void PostQuitMessage(int exitCode) {
    quitRequested = true;
    quitCode = exitCode;
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM) {
    if (message == WM_CLOSE) DestroyWindow(window);
    return 0;
}

HCURSOR LoadCursorA(HINSTANCE, LPCSTR cursorName) {
    // The arrow is the only cursor our programs ask for.
    return cursorName == IDC_ARROW ? arrowCursor : nullptr;
}

short GetAsyncKeyState(int virtualKey) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return 0;
    PlatformSettleFullScreen();
    if (virtualKey == VK_LBUTTON || virtualKey == VK_RBUTTON) {
        Uint32 buttons = SDL_GetGlobalMouseState(nullptr, nullptr);
        Uint32 mask = virtualKey == VK_LBUTTON ? SDL_BUTTON_LMASK : SDL_BUTTON_RMASK;
        return (buttons & mask) ? static_cast<short>(0x8000) : 0;
    }
    int code = VirtualKeyToScancode(virtualKey);
    if (code == SDL_SCANCODE_UNKNOWN) return 0;
    const Uint8* keys = SDL_GetKeyboardState(nullptr);
    return keys[code] ? static_cast<short>(0x8000) : 0;
}

BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom) {
    if (!rect) return FALSE;
    rect->left = left;
    rect->top = top;
    rect->right = right;
    rect->bottom = bottom;
    return TRUE;
}
