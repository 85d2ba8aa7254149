// Window, messages, keys and rectangles of our layer, over SDL2 (Linux build only).
//
// One SDL window per CreateWindowExA. PeekMessageA drains SDL's events into one thread queue,
// behind the messages posted with PostMessageA, and hands out one message a call. As on the
// platform, the queue holds at most one WM_MOUSEMOVE, with the pointer's latest position when
// it is taken, however often the pointer moved; other messages keep their order. Closing the
// window from the window manager arrives as WM_CLOSE; DefWindowProcA answers it by destroying
// the window, which sends WM_DESTROY to the window procedure, as on the platform. Showing and
// hiding never wait on the window system for good (see win32/window_x11.h); termination
// requests are in win32/termination.h.
#pragma once

#include "platform/win32/types.h"

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

struct WNDCLASSEXA {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
typedef MSG* LPMSG;

typedef WORD ATOM;

#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002

#define WS_POPUP 0x80000000u
#define WS_VISIBLE 0x10000000u

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5
#define SW_SHOWDEFAULT 10

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_SHOWWINDOW 0x0018
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MOUSEWHEEL 0x020A

#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_NUMPAD0 0x60
#define VK_F1 0x70

// IDC_ARROW is MAKEINTRESOURCE(32512) on the platform.
#define IDC_ARROW ((LPCSTR)(uintptr_t)32512)

// GDI values that font creation and text drawing take.
#define FW_NORMAL 400
#define FW_BOLD 700
#define DEFAULT_CHARSET 1
#define OUT_DEFAULT_PRECIS 0
#define ANTIALIASED_QUALITY 4
#define DEFAULT_PITCH 0
#define FF_DONTCARE 0
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_NOCLIP 0x00000100

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand);

ATOM RegisterClassExA(const WNDCLASSEXA* windowClass);
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
BOOL ShowWindow(HWND window, int command);
BOOL DestroyWindow(HWND window);
BOOL PeekMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMessage);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR cursorName);
short GetAsyncKeyState(int virtualKey);
BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom);
HMODULE GetModuleHandleA(LPCSTR moduleName);

// Layer-internal: the SDL window behind a window handle (null for an unknown handle), and the
// window handle of an SDL window id. Used by the device and the input layer.
struct SDL_Window;
SDL_Window* PlatformSdlWindow(HWND window);
HWND PlatformWindowFromSdlId(uint32_t windowId);
// Layer-internal, for a full-screen device: the window covers the whole screen (the window
// manager's full-screen state where one runs, else moved and sized by us, and kept so when it
// is moved or sized from outside) or goes back to where it was created.
void PlatformSetFullScreen(SDL_Window* window, bool fullScreen);
// The same for a device that starts full screen, in two halves. Where no window manager runs,
// nobody answers SDL's full-screen request, and SDL waits a tenth of a second for the answer
// before it notes the window as full screen; the first half covers the screen at once (true),
// and the second, once the device has started, lets SDL note it on a thread of its own while
// start-up goes on. Every layer call that asks SDL about the window or its events waits for
// that thread first (PlatformSettleFullScreen). False where a window manager runs: then
// PlatformSetFullScreen does it all, the manager's answer ending SDL's wait.
bool PlatformCoverForFullScreen(SDL_Window* window);
void PlatformFinishFullScreenAside();
void PlatformSettleFullScreen();
