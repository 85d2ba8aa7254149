#include "gfx/recovery.h"

#include <cstdio>

#include "gfx/device.h"
#include "gfx/lights.h"
#include "overlay/capture.h"
#include "state/settings.h"

namespace {

bool objectsReleased;       // from ReleaseDeviceObjects until the reset succeeds
bool retryReported;         // the one line about a reset that is being tried again
bool deviceFailed;

// Results after which a later reset can succeed: the display is still taken or its mode,
// memory or parameters are not available yet.
bool CanPass(HRESULT hr) {
    return hr == D3DERR_DEVICELOST || hr == D3DERR_DEVICENOTRESET || hr == D3DERR_NOTAVAILABLE ||
           hr == D3DERR_OUTOFVIDEOMEMORY || hr == E_OUTOFMEMORY || hr == D3DERR_INVALIDCALL;
}

DeviceCheck EndRun(const char* what, HRESULT hr) {
    fprintf(stderr, "spaceflight: the Direct3D device %s: %s; start the program again\n", what,
            DescribeFailure(hr));
    deviceFailed = true;
    PostQuitMessage(1);
    return kDeviceFailed;
}

}  // namespace

void ReleaseDeviceObjects() {
    if (objectsReleased) return;
    if (font) font->OnLostDevice();
    if (renderToSurface) renderToSurface->OnLostDevice();
    ReleaseCaptureTexture();
    objectsReleased = true;
}

void RestoreDeviceObjects() {
    if (font) font->OnResetDevice();
    if (renderToSurface) renderToSurface->OnResetDevice();
    CreateCaptureTexture();
    device->SetViewport(&viewport);
    SetupLights();
    SetStandingStates();
    objectsReleased = false;
}

DeviceCheck CheckDevice() {
    if (deviceFailed) return kDeviceFailed;
    if (!device) return kDeviceReady;
    HRESULT hr = device->TestCooperativeLevel();
    if (hr == D3DERR_DEVICELOST) return kDeviceLost;
    if (hr == D3D_OK && !objectsReleased) return kDeviceReady;
    if (hr != D3D_OK && hr != D3DERR_DEVICENOTRESET) return EndRun("stopped working", hr);

    ReleaseDeviceObjects();
    hr = device->Reset(&presentParams);
    if (FAILED(hr)) {
        if (!CanPass(hr)) return EndRun("cannot be reset", hr);
        if (!retryReported)
            fprintf(stderr, "spaceflight: the display cannot be taken back yet (%s); trying again\n",
                    DescribeFailure(hr));
        retryReported = true;
        return kDeviceLost;
    }
    retryReported = false;
    RestoreDeviceObjects();
    return kDeviceRestored;
}
