// The reset of a lost Direct3D 9 device (when a device is lost: d3d9/presentation.cpp). Only
// Reset, once every D3DPOOL_DEFAULT object is given back, makes a lost device draw again, with
// every state at its default. Managed textures and meshes live on.
//
// Tests: platformResetFailure makes a reset fail in process.
#include "platform/d3d9/internal.h"
#include "platform/failure/failure.h"

HRESULT platformResetFailure = D3D_OK;

namespace {

// True when someone besides the device holds the surface (the platform then refuses a reset).
bool HeldOutside(IDirect3DSurface9* surface) {
    if (!surface) return false;
    ULONG count = surface->AddRef();
    surface->Release();
    return count > 2;
}

HRESULT RefuseReset(PlatformDeviceImpl* d, HRESULT hr) {
    d->needsReset = true;
    return hr;
}

}  // namespace

HRESULT IDirect3DDevice9::TestCooperativeLevel() { return PlatformCooperativeLevel(impl); }

// Makes the back buffer and depth buffer again for the new parameters and puts every state
// back to its default, as device creation does. Refused, leaving the device not reset, while
// the window does not show it, while the program holds default-pool objects or the back
// buffer, or for parameters the device cannot take.
HRESULT IDirect3DDevice9::Reset(D3DPRESENT_PARAMETERS* params) {
    PlatformDeviceImpl* d = impl;
    if (!params) return RefuseReset(d, D3DERR_INVALIDCALL);
    if (platformResetFailure != D3D_OK) {
        PlatformSetFailure("the reset was made to fail by a test (0x%08lx)",
                           static_cast<unsigned long>(static_cast<uint32_t>(platformResetFailure)));
        return RefuseReset(d, platformResetFailure);
    }
    if (PlatformDeviceUnseen(d)) {
        PlatformSetFailure("the device cannot be reset while its window is minimised, hidden or "
                           "not in front");
        return RefuseReset(d, D3DERR_DEVICELOST);
    }
    D3DPRESENT_PARAMETERS p;
    HRESULT checked = PlatformCompletePresentParameters(d->window, *params, &p);
    if (FAILED(checked)) return RefuseReset(d, checked);
    if (d->defaultPoolObjects > 0) {
        PlatformSetFailure("%u object(s) in D3DPOOL_DEFAULT are still alive; a reset needs them "
                           "released first", d->defaultPoolObjects);
        return RefuseReset(d, D3DERR_INVALIDCALL);
    }
    if (HeldOutside(d->backBuffer) || HeldOutside(d->autoDepth)) {
        PlatformSetFailure("the back buffer or its depth buffer is still held; a reset needs "
                           "them released first");
        return RefuseReset(d, D3DERR_INVALIDCALL);
    }

    const FfpVersions versions = d->versions;
    PlatformStopDevice(d);
    if (p.Windowed != d->params.Windowed ||
        p.PresentationInterval != d->params.PresentationInterval)
        PlatformApplyPresentMode(d->window, p);
    d->params = p;
    d->inScene = false;
    d->windowUnfit = false;
    d->windowPixels = PlatformWindowPixels{};
    d->bars.kept = 0;
    d->viewVolume = PlatformViewVolume{};
    for (int i = 0; i < kMaxLights; ++i) {
        d->lights[i] = D3DLIGHT9{};
        d->lightEnabled[i] = d->lightSet[i] = false;
    }
    HRESULT hr = PlatformStartDevice(d);
    // Every fixed-function input counts as changed, whatever was cached for the old values.
    d->versions = FfpVersions{versions.world + 1, versions.view + 1, versions.projection + 1,
                              versions.material + 1, versions.lights + 1, versions.ambient + 1};
    if (FAILED(hr)) return RefuseReset(d, hr);
    d->needsReset = false;
    *params = p;
    return D3D_OK;
}

void PlatformAddDefaultPoolObjects(IDirect3DDevice9* device, int count) {
    device->impl->defaultPoolObjects += count;
}
