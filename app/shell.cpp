/*
 * Carries the process from a window to its shutdown around a frame routine the caller passes in.
 * The window handle from CreateMainWindow goes to StartUp and then to RunMainLoop, which returns
 * once WindowProc has turned a destroy message into WM_QUIT. Both teardown functions work on
 * global pointers and test each for null, so they also cope with a start-up that stopped halfway.
 */
#include "app/shell.h"

#include "flight/camera.h"
#include "gfx/device.h"
#include "gfx/report.h"
#include "input/input.h"
#include "overlay/capture.h"
#include "scene/dust_field.h"
#include "state/settings.h"

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND CreateMainWindow(HINSTANCE instance) {
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof(WNDCLASSEXA);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(NULL, IDC_ARROW);
    windowClass.lpszClassName = "WindowClass1";
    RegisterClassExA(&windowClass);

    // The style lacks WS_VISIBLE, so the window stays hidden until something shows it.
    HWND window = CreateWindowExA(0, "WindowClass1", "Our Direct3D Program", WS_POPUP, 0, 0,
                                  (int)screenWidth, (int)screenHeight, NULL, NULL, instance, NULL);
    if (!window) ReportStartupFailure("the window", DescribeFailure(E_FAIL));
    return window;
}

bool StartUp(HWND window, HINSTANCE instance) {
    if (!InitGraphics(window)) return false;
    ResetCamera();
    if (!CreateHudFont()) return false;

    // Seeded before CreateDustField, so that the field's layout differs between runs.
    srand((unsigned int)time(NULL));

    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    // Must be set before the first frame, since AdvanceFrameTime divides by it.
    counterFrequency = (double)frequency.QuadPart;

    CreateInputDevices(window, instance);
    CreateDustField();
    return true;
}

int RunMainLoop(HWND window, void (*renderFrame)()) {
    MSG msg = {};
    for (;;) {
        // PeekMessageA returns at once, so frames go on without messages; ten queued messages take
        // ten frames to drain.
        if (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) break;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        renderFrame();
        // Posted, not sent: the destroy message reaches WindowProc through a later pass.
        if (GetAsyncKeyState(VK_ESCAPE) & 0x8000) PostMessageA(window, WM_DESTROY, 0, 0);
    }
    return (int)msg.wParam;
}

// The input device pointers stay set here because ReleaseRemainingObjects still has to release
// them.
void ReleaseResources() {
    if (skyMesh) skyMesh->Release();
    if (billboardMesh) billboardMesh->Release();
    if (device) device->Release();
    if (direct3d) direct3d->Release();
    if (font) font->Release();
    if (keyboardDevice) keyboardDevice->Unacquire();
    if (mouseDevice) mouseDevice->Unacquire();
    skyMesh = billboardMesh = NULL;
    device = NULL;
    direct3d = NULL;
    font = NULL;
}

// Takes the pointer by reference so that the caller's own variable is cleared and a second call
// does nothing.
template <typename T>
static void ReleaseObject(T*& object) {
    if (object) object->Release();
    object = NULL;
}

void ReleaseRemainingObjects() {
    ReleaseObject(renderToSurface);
    ReleaseObject(captureSurface);
    ReleaseObject(captureTexture);
    if (textures)
        for (int slot = 0; slot < 8; ++slot) ReleaseObject(textures[slot]);
    ReleaseObject(shipMesh);
    ReleaseObject(dustMesh);
    ReleaseObject(keyboardDevice);
    ReleaseObject(mouseDevice);
    ReleaseObject(directInput);
}
