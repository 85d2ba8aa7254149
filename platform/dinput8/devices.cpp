// DirectInput 8 over SDL2 and, on X11, the server's key map. See dinput8/dinput8.h.
#include "platform/dinput8/dinput8.h"

#include "platform/win32/window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef SDL_VIDEO_DRIVER_X11
#include <X11/XKBlib.h>
#endif

const GUID GUID_SysKeyboard = {0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_SysMouse = {0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID IID_IDirectInput8A = {0xBF798030, 0x483A, 0x4DA2, {0xAA, 0x99, 0x5D, 0x64, 0xED, 0x36, 0x97, 0x00}};

// The layer tells the formats apart by their address; no object list is needed for that.
const DIDATAFORMAT c_dfDIKeyboard = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT),
                                     DIDF_RELAXIS, 256, 0, nullptr};
const DIDATAFORMAT c_dfDIMouse = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_RELAXIS,
                                  sizeof(DIMOUSESTATE), 0, nullptr};

enum class DeviceKind { Keyboard, Mouse };

struct PlatformInputDeviceImpl {
    DeviceKind kind;
    ULONG references = 1;
    const DIDATAFORMAT* format = nullptr;
    HWND window = nullptr;
    DWORD cooperation = DISCL_NONEXCLUSIVE | DISCL_BACKGROUND;
    bool acquired = false;
    bool lost = false;      // unacquired by a focus loss, not yet reported by a read
    int lastX = 0;          // pointer position at the previous read, desktop pixels
    int lastY = 0;
    LONG wheel = 0;         // wheel motion since the previous read, 120 a notch
};

namespace {

// One row per key: SDL scan code, XKB key name (the key's place on the keyboard), DIK code.
struct KeyName {
    SDL_Scancode sdl;
    char xkb[5];
    BYTE dik;
};

const KeyName keyNames[] = {
    {SDL_SCANCODE_ESCAPE, "ESC", DIK_ESCAPE},
    {SDL_SCANCODE_1, "AE01", DIK_1}, {SDL_SCANCODE_2, "AE02", DIK_2},
    {SDL_SCANCODE_3, "AE03", DIK_3}, {SDL_SCANCODE_4, "AE04", DIK_4},
    {SDL_SCANCODE_5, "AE05", DIK_5}, {SDL_SCANCODE_6, "AE06", DIK_6},
    {SDL_SCANCODE_7, "AE07", DIK_7}, {SDL_SCANCODE_8, "AE08", DIK_8},
    {SDL_SCANCODE_9, "AE09", DIK_9}, {SDL_SCANCODE_0, "AE10", DIK_0},
    {SDL_SCANCODE_MINUS, "AE11", DIK_MINUS}, {SDL_SCANCODE_EQUALS, "AE12", DIK_EQUALS},
    {SDL_SCANCODE_BACKSPACE, "BKSP", DIK_BACK}, {SDL_SCANCODE_TAB, "TAB", DIK_TAB},
    {SDL_SCANCODE_Q, "AD01", DIK_Q}, {SDL_SCANCODE_W, "AD02", DIK_W},
    {SDL_SCANCODE_E, "AD03", DIK_E}, {SDL_SCANCODE_R, "AD04", DIK_R},
    {SDL_SCANCODE_T, "AD05", DIK_T}, {SDL_SCANCODE_Y, "AD06", DIK_Y},
    {SDL_SCANCODE_U, "AD07", DIK_U}, {SDL_SCANCODE_I, "AD08", DIK_I},
    {SDL_SCANCODE_O, "AD09", DIK_O}, {SDL_SCANCODE_P, "AD10", DIK_P},
    {SDL_SCANCODE_LEFTBRACKET, "AD11", DIK_LBRACKET},
    {SDL_SCANCODE_RIGHTBRACKET, "AD12", DIK_RBRACKET},
    {SDL_SCANCODE_RETURN, "RTRN", DIK_RETURN}, {SDL_SCANCODE_LCTRL, "LCTL", DIK_LCONTROL},
    {SDL_SCANCODE_A, "AC01", DIK_A}, {SDL_SCANCODE_S, "AC02", DIK_S},
    {SDL_SCANCODE_D, "AC03", DIK_D}, {SDL_SCANCODE_F, "AC04", DIK_F},
    {SDL_SCANCODE_G, "AC05", DIK_G}, {SDL_SCANCODE_H, "AC06", DIK_H},
    {SDL_SCANCODE_J, "AC07", DIK_J}, {SDL_SCANCODE_K, "AC08", DIK_K},
    {SDL_SCANCODE_L, "AC09", DIK_L}, {SDL_SCANCODE_SEMICOLON, "AC10", DIK_SEMICOLON},
    {SDL_SCANCODE_APOSTROPHE, "AC11", DIK_APOSTROPHE}, {SDL_SCANCODE_GRAVE, "TLDE", DIK_GRAVE},
    {SDL_SCANCODE_LSHIFT, "LFSH", DIK_LSHIFT}, {SDL_SCANCODE_BACKSLASH, "BKSL", DIK_BACKSLASH},
    {SDL_SCANCODE_Z, "AB01", DIK_Z}, {SDL_SCANCODE_X, "AB02", DIK_X},
    {SDL_SCANCODE_C, "AB03", DIK_C}, {SDL_SCANCODE_V, "AB04", DIK_V},
    {SDL_SCANCODE_B, "AB05", DIK_B}, {SDL_SCANCODE_N, "AB06", DIK_N},
    {SDL_SCANCODE_M, "AB07", DIK_M}, {SDL_SCANCODE_COMMA, "AB08", DIK_COMMA},
    {SDL_SCANCODE_PERIOD, "AB09", DIK_PERIOD}, {SDL_SCANCODE_SLASH, "AB10", DIK_SLASH},
    {SDL_SCANCODE_RSHIFT, "RTSH", DIK_RSHIFT}, {SDL_SCANCODE_KP_MULTIPLY, "KPMU", DIK_MULTIPLY},
    {SDL_SCANCODE_LALT, "LALT", DIK_LMENU}, {SDL_SCANCODE_SPACE, "SPCE", DIK_SPACE},
    {SDL_SCANCODE_CAPSLOCK, "CAPS", DIK_CAPITAL},
    {SDL_SCANCODE_F1, "FK01", DIK_F1}, {SDL_SCANCODE_F2, "FK02", DIK_F2},
    {SDL_SCANCODE_F3, "FK03", DIK_F3}, {SDL_SCANCODE_F4, "FK04", DIK_F4},
    {SDL_SCANCODE_F5, "FK05", DIK_F5}, {SDL_SCANCODE_F6, "FK06", DIK_F6},
    {SDL_SCANCODE_F7, "FK07", DIK_F7}, {SDL_SCANCODE_F8, "FK08", DIK_F8},
    {SDL_SCANCODE_F9, "FK09", DIK_F9}, {SDL_SCANCODE_F10, "FK10", DIK_F10},
    {SDL_SCANCODE_F11, "FK11", DIK_F11}, {SDL_SCANCODE_F12, "FK12", DIK_F12},
    {SDL_SCANCODE_NUMLOCKCLEAR, "NMLK", DIK_NUMLOCK},
    {SDL_SCANCODE_SCROLLLOCK, "SCLK", DIK_SCROLL},
    {SDL_SCANCODE_KP_7, "KP7", DIK_NUMPAD7}, {SDL_SCANCODE_KP_8, "KP8", DIK_NUMPAD8},
    {SDL_SCANCODE_KP_9, "KP9", DIK_NUMPAD9}, {SDL_SCANCODE_KP_MINUS, "KPSU", DIK_SUBTRACT},
    {SDL_SCANCODE_KP_4, "KP4", DIK_NUMPAD4}, {SDL_SCANCODE_KP_5, "KP5", DIK_NUMPAD5},
    {SDL_SCANCODE_KP_6, "KP6", DIK_NUMPAD6}, {SDL_SCANCODE_KP_PLUS, "KPAD", DIK_ADD},
    {SDL_SCANCODE_KP_1, "KP1", DIK_NUMPAD1}, {SDL_SCANCODE_KP_2, "KP2", DIK_NUMPAD2},
    {SDL_SCANCODE_KP_3, "KP3", DIK_NUMPAD3}, {SDL_SCANCODE_KP_0, "KP0", DIK_NUMPAD0},
    {SDL_SCANCODE_KP_PERIOD, "KPDL", DIK_DECIMAL},
    {SDL_SCANCODE_NONUSBACKSLASH, "LSGT", DIK_OEM_102},
    {SDL_SCANCODE_KP_EQUALS, "KPEQ", DIK_NUMPADEQUALS},
    {SDL_SCANCODE_KP_ENTER, "KPEN", DIK_NUMPADENTER}, {SDL_SCANCODE_RCTRL, "RCTL", DIK_RCONTROL},
    {SDL_SCANCODE_KP_DIVIDE, "KPDV", DIK_DIVIDE}, {SDL_SCANCODE_PRINTSCREEN, "PRSC", DIK_SYSRQ},
    {SDL_SCANCODE_RALT, "RALT", DIK_RMENU}, {SDL_SCANCODE_PAUSE, "PAUS", DIK_PAUSE},
    {SDL_SCANCODE_HOME, "HOME", DIK_HOME}, {SDL_SCANCODE_UP, "UP", DIK_UP},
    {SDL_SCANCODE_PAGEUP, "PGUP", DIK_PRIOR}, {SDL_SCANCODE_LEFT, "LEFT", DIK_LEFT},
    {SDL_SCANCODE_RIGHT, "RGHT", DIK_RIGHT}, {SDL_SCANCODE_END, "END", DIK_END},
    {SDL_SCANCODE_DOWN, "DOWN", DIK_DOWN}, {SDL_SCANCODE_PAGEDOWN, "PGDN", DIK_NEXT},
    {SDL_SCANCODE_INSERT, "INS", DIK_INSERT}, {SDL_SCANCODE_DELETE, "DELE", DIK_DELETE},
    {SDL_SCANCODE_LGUI, "LWIN", DIK_LWIN}, {SDL_SCANCODE_RGUI, "RWIN", DIK_RWIN},
    {SDL_SCANCODE_APPLICATION, "COMP", DIK_APPS},
};

std::vector<PlatformInputDeviceImpl*> liveDevices;

bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

//=============================================================================
// Focus and events
//=============================================================================

void PumpInput() {
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_PumpEvents();
}

bool WindowHasFocus(HWND window) {
    SDL_Window* sdl = PlatformSdlWindow(window);
    return sdl && SDL_GetKeyboardFocus() == sdl;
}

// Sees every event as SDL queues it, before the window layer drains the queue: wheel motion
// for the mice, and focus losses, which take foreground devices away at once.
int WatchInputEvents(void*, SDL_Event* event) {
    if (event->type == SDL_MOUSEWHEEL) {
        LONG notches = event->wheel.y;
        if (event->wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
        for (PlatformInputDeviceImpl* device : liveDevices)
            if (device->kind == DeviceKind::Mouse && device->acquired) device->wheel += notches * 120;
    } else if (event->type == SDL_WINDOWEVENT &&
               event->window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        HWND window = PlatformWindowFromSdlId(event->window.windowID);
        for (PlatformInputDeviceImpl* device : liveDevices) {
            if (!device->acquired || !(device->cooperation & DISCL_FOREGROUND)) continue;
            if (device->window != window) continue;
            device->acquired = false;
            device->lost = true;
        }
    }
    return 0;
}

//=============================================================================
// Reading the keyboard
//=============================================================================

#ifdef SDL_VIDEO_DRIVER_X11
// DIK code of every X key code of one display, from the XKB key names; 0 for keys we lack.
Display* keyTableDisplay = nullptr;
bool keyTableValid = false;
BYTE dikOfKeycode[256];

bool BuildKeyTable(Display* display) {
    keyTableDisplay = display;
    keyTableValid = false;
    std::memset(dikOfKeycode, 0, sizeof dikOfKeycode);
    XkbDescPtr keyboard = XkbGetMap(display, 0, XkbUseCoreKbd);
    if (!keyboard) return false;
    if (XkbGetNames(display, XkbKeyNamesMask, keyboard) == Success && keyboard->names &&
        keyboard->names->keys) {
        for (int code = keyboard->min_key_code; code <= keyboard->max_key_code && code < 256;
             ++code) {
            const char* name = keyboard->names->keys[code].name;
            for (const KeyName& key : keyNames)
                if (std::strncmp(name, key.xkb, XkbKeyNameLength) == 0) dikOfKeycode[code] = key.dik;
        }
        keyTableValid = true;
    }
    XkbFreeKeyboard(keyboard, 0, True);
    return keyTableValid;
}

Display* X11DisplayOf(HWND window) {
    SDL_Window* sdl = PlatformSdlWindow(window);
    if (!sdl) return nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    return info.info.x11.display;
}

// The server's own key map: what is down right now, including keys pressed before our window
// existed (SDL's key state only learns of those when they are released and pressed again).
bool ReadServerKeys(HWND window, BYTE* state) {
    Display* display = X11DisplayOf(window);
    if (!display) return false;
    if (display != keyTableDisplay && !BuildKeyTable(display)) return false;
    if (!keyTableValid) return false;
    char keys[32];
    XQueryKeymap(display, keys);
    for (int code = 0; code < 256; ++code)
        if (((keys[code / 8] >> (code % 8)) & 1) && dikOfKeycode[code])
            state[dikOfKeycode[code]] = 0x80;
    return true;
}
#else
bool ReadServerKeys(HWND, BYTE*) { return false; }
#endif

void ReadKeys(const PlatformInputDeviceImpl* device, BYTE* state) {
    std::memset(state, 0, 256);
    if (ReadServerKeys(device->window, state)) return;
    int count = 0;
    const Uint8* keys = SDL_GetKeyboardState(&count);
    for (const KeyName& key : keyNames)
        if (key.sdl < count && keys[key.sdl]) state[key.dik] = 0x80;
}

// For the end-to-end tests alone: when PLATFORM_TEST_KEYBOARD_READS names a file, every
// keyboard read appends one byte to it, '+' for a read that delivered the keys and '-' for a
// refused one. The program reads the keyboard once a frame, so the file's size is the number of
// frames begun: a test waits for that fact (the warp over, a key seen) instead of sleeping.
void NoteKeyboardRead(bool delivered) {
    static int file = -2;
    if (file == -2) {
        const char* path = getenv("PLATFORM_TEST_KEYBOARD_READS");
        file = path && *path ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : -1;
    }
    if (file >= 0 && write(file, delivered ? "+" : "-", 1) != 1) {
        close(file);
        file = -1;
    }
}

//=============================================================================
// Reading the mouse
//=============================================================================

void ReadPointer(PlatformInputDeviceImpl* device, DIMOUSESTATE* state) {
    int x = 0, y = 0;
    Uint32 buttons = SDL_GetGlobalMouseState(&x, &y);
    state->lX = x - device->lastX;
    state->lY = y - device->lastY;
    state->lZ = device->wheel;
    device->lastX = x;
    device->lastY = y;
    device->wheel = 0;
    state->rgbButtons[0] = (buttons & SDL_BUTTON_LMASK) ? 0x80 : 0;
    state->rgbButtons[1] = (buttons & SDL_BUTTON_RMASK) ? 0x80 : 0;
    state->rgbButtons[2] = (buttons & SDL_BUTTON_MMASK) ? 0x80 : 0;
    state->rgbButtons[3] = (buttons & SDL_BUTTON_X1MASK) ? 0x80 : 0;
}

}  // namespace

//=============================================================================
// The DirectInput object
//=============================================================================

HRESULT DirectInput8Create(HINSTANCE, DWORD version, REFIID interfaceId, LPVOID* out, void* outer) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return DIERR_INVALIDPARAM;
    if (version < DIRECTINPUT_VERSION) return DIERR_OLDDIRECTINPUTVERSION;
    if (version > DIRECTINPUT_VERSION) return DIERR_BETADIRECTINPUTVERSION;
    if (!SameGuid(interfaceId, IID_IDirectInput8A)) return DIERR_NOINTERFACE;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        PlatformSetFailure("no display for keyboard and mouse input (%s); run it on a desktop or "
                           "under Xvfb", SDL_GetError());
        return E_FAIL;
    }
    *out = new IDirectInput8A;
    return DI_OK;
}

HRESULT IDirectInput8A::CreateDevice(REFGUID guid, IDirectInputDevice8A** device, void* outer) {
    if (!device) return E_POINTER;
    *device = nullptr;
    if (outer) return DIERR_INVALIDPARAM;
    DeviceKind kind;
    if (SameGuid(guid, GUID_SysKeyboard)) {
        kind = DeviceKind::Keyboard;
    } else if (SameGuid(guid, GUID_SysMouse)) {
        kind = DeviceKind::Mouse;
    } else {
        PlatformSetFailure("only the system keyboard and mouse are input devices here");
        return DIERR_DEVICENOTREG;
    }
    if (liveDevices.empty()) SDL_AddEventWatch(WatchInputEvents, nullptr);
    PlatformInputDeviceImpl* impl = new PlatformInputDeviceImpl;
    impl->kind = kind;
    liveDevices.push_back(impl);
    *device = new IDirectInputDevice8A;
    (*device)->impl = impl;
    return DI_OK;
}

ULONG IDirectInput8A::Release() {
    ULONG left = --references;
    if (left == 0) {
        delete this;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    return left;
}

//=============================================================================
// Devices
//=============================================================================

HRESULT IDirectInputDevice8A::SetDataFormat(LPCDIDATAFORMAT format) {
    bool known = impl->kind == DeviceKind::Keyboard ? format == &c_dfDIKeyboard
                                                    : format == &c_dfDIMouse;
    if (!known) return DIERR_INVALIDPARAM;
    if (impl->acquired) return DIERR_ACQUIRED;
    impl->format = format;
    return DI_OK;
}

HRESULT IDirectInputDevice8A::SetCooperativeLevel(HWND window, DWORD flags) {
    DWORD sharing = flags & (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE);
    DWORD when = flags & (DISCL_FOREGROUND | DISCL_BACKGROUND);
    if (sharing == 0 || sharing == (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE)) return DIERR_INVALIDPARAM;
    if (when == 0 || when == (DISCL_FOREGROUND | DISCL_BACKGROUND)) return DIERR_INVALIDPARAM;
    if (!PlatformSdlWindow(window)) return DIERR_INVALIDPARAM;
    if (impl->acquired) return DIERR_ACQUIRED;
    impl->window = window;
    impl->cooperation = flags;
    return DI_OK;
}

HRESULT IDirectInputDevice8A::Acquire() {
    if (!impl->format) return DIERR_INVALIDPARAM;
    PumpInput();
    if ((impl->cooperation & DISCL_FOREGROUND) && !WindowHasFocus(impl->window))
        return DIERR_OTHERAPPHASPRIO;
    if (impl->acquired) return DI_NOEFFECT;
    impl->acquired = true;
    impl->lost = false;
    if (impl->kind == DeviceKind::Mouse) {
        // Motion counts from here on.
        impl->wheel = 0;
        SDL_GetGlobalMouseState(&impl->lastX, &impl->lastY);
    }
    return DI_OK;
}

HRESULT IDirectInputDevice8A::Unacquire() {
    if (!impl->acquired) return DI_NOEFFECT;
    impl->acquired = false;
    impl->lost = false;
    return DI_OK;
}

HRESULT IDirectInputDevice8A::GetDeviceState(DWORD size, LPVOID data) {
    if (!impl->format || !data || size != impl->format->dwDataSize) return DIERR_INVALIDPARAM;
    PumpInput();
    if (impl->acquired && (impl->cooperation & DISCL_FOREGROUND) && !WindowHasFocus(impl->window)) {
        impl->acquired = false;
        impl->lost = true;
    }
    if (impl->kind == DeviceKind::Keyboard) NoteKeyboardRead(impl->acquired);
    if (!impl->acquired) {
        HRESULT result = impl->lost ? DIERR_INPUTLOST : DIERR_NOTACQUIRED;
        impl->lost = false;
        return result;
    }
    if (impl->kind == DeviceKind::Keyboard)
        ReadKeys(impl, static_cast<BYTE*>(data));
    else
        ReadPointer(impl, static_cast<DIMOUSESTATE*>(data));
    return DI_OK;
}

ULONG IDirectInputDevice8A::Release() {
    ULONG left = --impl->references;
    if (left == 0) {
        liveDevices.erase(std::find(liveDevices.begin(), liveDevices.end(), impl));
        if (liveDevices.empty()) SDL_DelEventWatch(WatchInputEvents, nullptr);
        delete impl;
        delete this;
    }
    return left;
}
