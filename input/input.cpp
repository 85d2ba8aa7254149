#include "input/input.h"

#include <cstdio>
#include <cstring>

#include "state/settings.h"

BYTE keyState[256];
DIMOUSESTATE mouseState;

// The one line for an input device that cannot be made; the program goes on without it.
static void ReportInputFailure(const char* what, HRESULT hr) {
    fprintf(stderr, "spaceflight: cannot create %s: %s\n", what, DescribeFailure(hr));
}

// Creates the DirectInput object, the keyboard and the mouse, each given its data format and
// acquired. Both are non-exclusive and foreground: the platform takes them away while the
// window is not in front, and the Acquire at the start of every read takes them back. A device
// that cannot be made is reported in one line and the program goes on without it.
void CreateInputDevices(HWND window, HINSTANCE hInstance) {
    HRESULT hr = DirectInput8Create(hInstance, DIRECTINPUT_VERSION, IID_IDirectInput8,
                                    (void**)&directInput, NULL);
    if (FAILED(hr) || !directInput) {
        directInput = NULL;
        ReportInputFailure("the DirectInput object (no keyboard or mouse control)", hr);
        return;
    }

    hr = directInput->CreateDevice(GUID_SysKeyboard, &keyboardDevice, NULL);
    if (keyboardDevice) {
        keyboardDevice->SetDataFormat(&c_dfDIKeyboard);
        keyboardDevice->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
        keyboardDevice->Acquire();
    } else {
        ReportInputFailure("the keyboard device (no keyboard control)", hr);
    }

    hr = directInput->CreateDevice(GUID_SysMouse, &mouseDevice, NULL);
    if (mouseDevice) {
        mouseDevice->SetDataFormat(&c_dfDIMouse);
        mouseDevice->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
        mouseDevice->Acquire();
    } else {
        ReportInputFailure("the mouse device (no warp or screenshot buttons)", hr);
    }
}

// Reads the mouse into the two button flags. A refused read (window not in front) clears the
// record, so no button stays down while another window has the input.
void ReadMouse() {
    if (mouseDevice) mouseDevice->Acquire();
    if (!mouseDevice || FAILED(mouseDevice->GetDeviceState(sizeof(DIMOUSESTATE), &mouseState)))
        memset(&mouseState, 0, sizeof mouseState);
    leftButtonDown = mouseState.rgbButtons[0] >> 7;
    rightButtonDown = mouseState.rgbButtons[1] >> 7;
}

// Reads the keyboard into the key flags, one a bound key. A refused read clears the snapshot,
// so every flag reads 0 while the window is not in front.
void ReadKeyboard() {
    if (keyboardDevice) keyboardDevice->Acquire();
    if (!keyboardDevice || FAILED(keyboardDevice->GetDeviceState(sizeof keyState, keyState)))
        memset(keyState, 0, sizeof keyState);
    keyW = keyState[DIK_W] >> 7;
    keyS = keyState[DIK_S] >> 7;
    keyA = keyState[DIK_A] >> 7;
    keyD = keyState[DIK_D] >> 7;
    keyQ = keyState[DIK_Q] >> 7;
    keyE = keyState[DIK_E] >> 7;
    keyR = keyState[DIK_R] >> 7;
    keyNumPad8 = keyState[DIK_NUMPAD8] >> 7;
    keyNumPad2 = keyState[DIK_NUMPAD2] >> 7;
    keyNumPad4 = keyState[DIK_NUMPAD4] >> 7;
    keyNumPad6 = keyState[DIK_NUMPAD6] >> 7;
    keyNumPad9 = keyState[DIK_NUMPAD9] >> 7;
    keyNumPad3 = keyState[DIK_NUMPAD3] >> 7;
    keyNumPad5 = keyState[DIK_NUMPAD5] >> 7;
}
