// The keyboard's keys as DirectInput codes: SDL's scan codes and, on X11, the server's own key
// map read by the XKB key names (the key's place on the keyboard). See dinput8/keymap_x11.h.
#include "platform/dinput8/keymap_x11.h"

#include "platform/win32/window.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstring>

#ifdef SDL_VIDEO_DRIVER_X11
#include <X11/XKBlib.h>
#endif

namespace {

// One row per key: SDL scan code, XKB key name (the key's place on the keyboard), DIK code.
struct KeyName {
    SDL_Scancode sdl;
    // Up to four characters and a terminator. X pads shorter names with zeros and leaves
    // four-letter ones unterminated, which is why BuildKeyTable compares with a length limit.
    char xkb[5];
    BYTE dik;
};

// The XKB names give row and place: AD01 is the first letter key of the upper row. On a French
// layout that key types A, yet it still reports DIK_Q. No row uses DIK code 0, which leaves 0 free
// to mean an unmapped key in dikOfKeycode.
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

#ifdef SDL_VIDEO_DRIVER_X11
// DIK code of every X key code of one display, from the XKB key names; 0 for keys we lack.
Display* keyTableDisplay = nullptr;
// False while keyTableDisplay is set records a failed build, so later reads on that display go
// straight to SDL's state instead of asking the server again.
bool keyTableValid = false;
BYTE dikOfKeycode[256];

// Asks the server for its key code range and key names, then fills dikOfKeycode by matching each
// name against keyNames. Returns whether the table can be used; the result is kept until a read
// meets another display pointer.
bool BuildKeyTable(Display* display) {
    keyTableDisplay = display;
    keyTableValid = false;
    // Clears the previous display's codes, which would otherwise survive for key codes that this
    // one does not name.
    std::memset(dikOfKeycode, 0, sizeof dikOfKeycode);
    // The first 0 asks for no map components: only the description with its key code range is
    // needed, and the names are fetched into it next.
    XkbDescPtr keyboard = XkbGetMap(display, 0, XkbUseCoreKbd);
    if (!keyboard) return false;
    if (XkbGetNames(display, XkbKeyNamesMask, keyboard) == Success && keyboard->names &&
        keyboard->names->keys) {
        // code is an int so that the loop still ends when max_key_code is 255, where a byte would
        // wrap to 0. The 256 bound keeps it inside dikOfKeycode.
        for (int code = keyboard->min_key_code; code <= keyboard->max_key_code && code < 256;
             ++code) {
            const char* name = keyboard->names->keys[code].name;
            for (const KeyName& key : keyNames)
                if (std::strncmp(name, key.xkb, XkbKeyNameLength) == 0) dikOfKeycode[code] = key.dik;
        }
        keyTableValid = true;
    }
    // True frees the whole description, names included, so this has to wait until the matching is
    // done.
    XkbFreeKeyboard(keyboard, 0, True);
    return keyTableValid;
}

// Null when there is no SDL window or SDL runs on another video system, which sends the read to
// SDL's key state. The connection belongs to SDL and must not be closed here.
Display* X11DisplayOf(HWND window) {
    SDL_Window* sdl = PlatformSdlWindow(window);
    if (!sdl) return nullptr;
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo checks the version the caller was compiled with, so it has to be filled
    // in before the call.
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
    // The server gives one bit per key code, lowest bit first: code 38 is byte 4, bit 6. Without
    // the test for 0, unmapped keys would mark state[0] as down.
    for (int code = 0; code < 256; ++code)
        if (((keys[code / 8] >> (code % 8)) & 1) && dikOfKeycode[code])
            state[dikOfKeycode[code]] = 0x80;
    return true;
}
#else
// Without X11 support in SDL, false sends every keyboard read to SDL's state.
bool ReadServerKeys(HWND, BYTE*) { return false; }
#endif

}  // namespace

// The keyboard as DirectInput reports it: the X server's own key map where it can be read,
// else SDL's key state.
void PlatformReadKeyboard(HWND window, BYTE* state) {
    // Both sources only write 0x80, so keys that are up depend on this clearing. ReadServerKeys
    // writes nothing when it returns false, so the SDL path also starts from zeros.
    std::memset(state, 0, 256);
    if (ReadServerKeys(window, state)) return;
    int count = 0;
    const Uint8* keys = SDL_GetKeyboardState(&count);
    // SDL's array is indexed by scan code, and count keeps the lookup within its length.
    for (const KeyName& key : keyNames)
        if (key.sdl < count && keys[key.sdl]) state[key.dik] = 0x80;
}
