// DirectInput 8 over SDL2: the devices, their focus and their reads. See dinput8/dinput8.h.
#include "platform/dinput8/dinput8.h"
#include "platform/dinput8/keymap_x11.h"
#include "platform/failure/failure.h"

#include "platform/win32/window.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

// Presents SDL's keyboard and mouse as DirectInput devices that are polled. The calls have a
// required order: DirectInput8Create starts SDL video, CreateDevice makes a device, SetDataFormat
// must come before Acquire, and a read delivers only while the device is acquired. Two routes feed
// a read: SDL's state at that moment, and an event watch that walks the shared liveDevices list to
// add up wheel motion and to take devices away when focus goes. A read pumps SDL before it looks
// at either.
const GUID GUID_SysKeyboard = {0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_SysMouse = {0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID IID_IDirectInput8A = {0xBF798030, 0x483A, 0x4DA2, {0xAA, 0x99, 0x5D, 0x64, 0xED, 0x36, 0x97, 0x00}};

// The layer tells the formats apart by their address; no object list is needed for that.
const DIDATAFORMAT c_dfDIKeyboard = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT),
                                     DIDF_RELAXIS, 256, 0, nullptr};
const DIDATAFORMAT c_dfDIMouse = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_RELAXIS,
                                  sizeof(DIMOUSESTATE), 0, nullptr};

enum class DeviceKind { Keyboard, Mouse };

// Owned by its IDirectInputDevice8A and only borrowed by liveDevices. acquired and lost are never
// both true: whatever sets lost clears acquired, and a successful Acquire clears lost.
struct PlatformInputDeviceImpl {
    DeviceKind kind;
    ULONG references = 1;
    const DIDATAFORMAT* format = nullptr;
    HWND window = nullptr;
    // Background by default, so a device can be acquired without SetCooperativeLevel: no focus
    // test is then made on the null window.
    DWORD cooperation = DISCL_NONEXCLUSIVE | DISCL_BACKGROUND;
    bool acquired = false;
    bool lost = false;      // unacquired by a focus loss, not yet reported by a read
    int lastX = 0;          // pointer position at the previous read, desktop pixels
    int lastY = 0;
    LONG wheel = 0;         // wheel motion since the previous read, 120 a notch
};

namespace {

std::vector<PlatformInputDeviceImpl*> liveDevices;

bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

/*
=================
Focus and events

The window system's events: a focus loss takes the foreground devices away at once, and
wheel motion is counted for the mice (120 a notch).
=================
*/

void PumpInput() {
    PlatformSettleFullScreen();
    // Pumping refreshes SDL's key, button and focus state and runs WatchInputEvents, but leaves
    // the events queued. Video may already be shut down here, as a device can outlive the
    // IDirectInput8A that made it.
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
        // A flipped wheel arrives with its sign reversed, so y = -1 becomes one notch away from
        // the user, +120.
        if (event->wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
        for (PlatformInputDeviceImpl* device : liveDevices)
            if (device->kind == DeviceKind::Mouse && device->acquired) device->wheel += notches * 120;
    } else if (event->type == SDL_WINDOWEVENT &&
               event->window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        HWND window = PlatformWindowFromSdlId(event->window.windowID);
        for (PlatformInputDeviceImpl* device : liveDevices) {
            // A device the caller has unacquired itself is skipped, so its next read says
            // DIERR_NOTACQUIRED and not DIERR_INPUTLOST.
            if (!device->acquired || !(device->cooperation & DISCL_FOREGROUND)) continue;
            if (device->window != window) continue;
            device->acquired = false;
            device->lost = true;
        }
    }
    return 0;
}

/*
=================
Reading the keyboard

Every read can be noted in a file for the end-to-end tests, which count the frames begun by it.
=================
*/

// For the end-to-end tests alone: when PLATFORM_TEST_KEYBOARD_READS names a file, every
// keyboard read appends one byte to it, '+' for a read that delivered the keys and '-' for a
// refused one. The program reads the keyboard once a frame, so the file's size is the number of
// frames begun: a test waits for that fact (the warp over, a key seen) instead of sleeping.
void NoteKeyboardRead(bool delivered) {
    // -2 means the variable has not been looked up yet, -1 that nothing is recorded, and 0 or more
    // is the open file.
    static int file = -2;
    if (file == -2) {
        const char* path = getenv("PLATFORM_TEST_KEYBOARD_READS");
        file = path && *path ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : -1;
    }
    // A failed write ends the recording for the rest of the run, since -1 never leads to another
    // lookup.
    if (file >= 0 && write(file, delivered ? "+" : "-", 1) != 1) {
        close(file);
        file = -1;
    }
}

/*
=================
Reading the mouse

A read gives the pointer's movement since the last read in screen pixels, the wheel, and the
buttons, 0x80 for held.
=================
*/

void ReadPointer(PlatformInputDeviceImpl* device, DIMOUSESTATE* state) {
    int x = 0, y = 0;
    Uint32 buttons = SDL_GetGlobalMouseState(&x, &y);
    // Motion is the difference from the stored position, which then moves up: from 400 to 412
    // reads as 12, and a second read without movement gives 0.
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

/*
=================
The DirectInput object

Made once; it hands out the keyboard and the mouse, the two devices the program asks for.
=================
*/

HRESULT DirectInput8Create(HINSTANCE, DWORD version, REFIID interfaceId, LPVOID* out, void* outer) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return DIERR_INVALIDPARAM;
    // Just one version passes: with DIRECTINPUT_VERSION at 0x0800, 0x0700 is too old and 0x0900
    // too new.
    if (version < DIRECTINPUT_VERSION) return DIERR_OLDDIRECTINPUTVERSION;
    if (version > DIRECTINPUT_VERSION) return DIERR_BETADIRECTINPUTVERSION;
    if (!SameGuid(interfaceId, IID_IDirectInput8A)) return DIERR_NOINTERFACE;
    PlatformSettleFullScreen();
    // SDL counts these starts; SDL_QuitSubSystem in IDirectInput8A::Release gives this one back.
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
    // One watch serves all devices, added with the first and removed with the last. A second
    // registration would count every notch twice.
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

/*
=================
Devices

Data format, cooperative level, acquisition and state reads, as the program calls them.
=================
*/

HRESULT IDirectInputDevice8A::SetDataFormat(LPCDIDATAFORMAT format) {
    // Compares addresses, so a copy of a format with equal contents is refused.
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
    // Each pair needs exactly one flag: DISCL_EXCLUSIVE | DISCL_FOREGROUND (5) splits into 1 and 4
    // and passes, while DISCL_FOREGROUND alone leaves sharing at 0 and fails.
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
    // Pumping comes before both tests: a waiting focus loss may clear acquired here, and the
    // device must then be acquired anew instead of answering DI_NOEFFECT.
    PumpInput();
    if ((impl->cooperation & DISCL_FOREGROUND) && !WindowHasFocus(impl->window))
        return DIERR_OTHERAPPHASPRIO;
    // A repeated Acquire stops here and so keeps the motion gathered since the last read.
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
    // Returning early leaves lost as it is, so a loss not yet reported still reaches the next
    // read.
    if (!impl->acquired) return DI_NOEFFECT;
    impl->acquired = false;
    impl->lost = false;
    return DI_OK;
}

HRESULT IDirectInputDevice8A::GetDeviceState(DWORD size, LPVOID data) {
    // The size must match exactly, 256 for the keyboard. A call refused here is not noted by
    // NoteKeyboardRead.
    if (!impl->format || !data || size != impl->format->dwDataSize) return DIERR_INVALIDPARAM;
    PumpInput();
    // Asks SDL for the focus directly as well, so the read does not depend on the watch having
    // seen a loss event for this window.
    if (impl->acquired && (impl->cooperation & DISCL_FOREGROUND) && !WindowHasFocus(impl->window)) {
        impl->acquired = false;
        impl->lost = true;
    }
    if (impl->kind == DeviceKind::Keyboard) NoteKeyboardRead(impl->acquired);
    if (!impl->acquired) {
        // The loss is reported once: clearing lost makes the following read answer
        // DIERR_NOTACQUIRED.
        HRESULT result = impl->lost ? DIERR_INPUTLOST : DIERR_NOTACQUIRED;
        impl->lost = false;
        return result;
    }
    if (impl->kind == DeviceKind::Keyboard)
        PlatformReadKeyboard(impl->window, static_cast<BYTE*>(data));
    else
        ReadPointer(impl, static_cast<DIMOUSESTATE*>(data));
    return DI_OK;
}

ULONG IDirectInputDevice8A::Release() {
    ULONG left = --impl->references;
    if (left == 0) {
        // The device must leave the list before it is deleted, or the watch would follow a
        // dangling pointer.
        liveDevices.erase(std::find(liveDevices.begin(), liveDevices.end(), impl));
        if (liveDevices.empty()) SDL_DelEventWatch(WatchInputEvents, nullptr);
        delete impl;
        delete this;
    }
    return left;
}
