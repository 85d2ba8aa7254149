// Direct3D 9 interfaces of our layer (Linux build only), over OpenGL 3.3 core.
//
// The device renders into an off-screen back buffer of exactly the requested size (a
// framebuffer object whose first row is the top of the image, as on the platform) and Present
// shows it scaled to fit the window with its shape kept. State is kept in plain records and
// sent to OpenGL lazily, before the draw that needs it: d3d9/device.cpp (device, states,
// scenes), d3d9/ffp.cpp (the fixed-function pipeline as generated shaders), d3d9/texture.cpp
// (textures and surfaces). What our D3DX needs besides: d3d9/seam.h; the layer's own records:
// d3d9/internal.h.
#pragma once

#include "platform/d3d9/types.h"

struct D3DRECT {
    LONG x1, y1, x2, y2;
};

// Reference counting as on the platform: an object starts at 1 and is deleted when Release
// brings it to 0.
class PlatformUnknown {
public:
    virtual ~PlatformUnknown() = default;
    ULONG AddRef() { return ++refCount_; }
    ULONG Release() {
        ULONG left = --refCount_;
        if (left == 0) delete this;
        return left;
    }

private:
    ULONG refCount_ = 1;
};

class IDirect3DDevice9;
struct PlatformDeviceImpl;
struct PlatformTextureImpl;

class IDirect3DSurface9 : public PlatformUnknown {
public:
    HRESULT GetDesc(D3DSURFACE_DESC* desc);

    // Layer-internal.
    IDirect3DSurface9(PlatformTextureImpl* owner, UINT level) : owner_(owner), level_(level) {}
    ~IDirect3DSurface9() override;
    PlatformTextureImpl* Owner() const { return owner_; }
    UINT Level() const { return level_; }

private:
    PlatformTextureImpl* owner_;
    UINT level_;
};

class IDirect3DBaseTexture9 : public PlatformUnknown {
public:
    // Layer-internal.
    PlatformTextureImpl* impl = nullptr;
};

class IDirect3DTexture9 : public IDirect3DBaseTexture9 {
public:
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface);
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc);
    DWORD GetLevelCount();

    // Layer-internal.
    ~IDirect3DTexture9() override;
};

class IDirect3DDevice9 : public PlatformUnknown {
public:
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                  DWORD stencil);
    HRESULT BeginScene();
    HRESULT EndScene();
    HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindow,
                    const void* dirtyRegion);
    // Loss (presentation.cpp) and reset (reset.cpp): a full-screen device is lost while its
    // window is minimised, unmapped or without the focus it had; Reset brings it back with
    // every state at its default.
    // Tests lose it on purpose with PLATFORM_TEST_LOSE_DEVICE (see presentation.cpp).
    HRESULT TestCooperativeLevel();
    HRESULT Reset(D3DPRESENT_PARAMETERS* presentParameters);
    HRESULT GetViewport(D3DVIEWPORT9* viewport);
    HRESULT SetViewport(const D3DVIEWPORT9* viewport);
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value);
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value);
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix);
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix);
    HRESULT SetMaterial(const D3DMATERIAL9* material);
    HRESULT GetMaterial(D3DMATERIAL9* material);
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light);
    HRESULT GetLight(DWORD index, D3DLIGHT9* light);
    HRESULT LightEnable(DWORD index, BOOL enable);
    HRESULT GetLightEnable(DWORD index, BOOL* enable);
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture);
    HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode);
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                          D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* sharedHandle);
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface);
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface);
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface);
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface);
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                      D3DMULTISAMPLE_TYPE multiSample, DWORD multiSampleQuality,
                                      BOOL discard, IDirect3DSurface9** surface,
                                      HANDLE* sharedHandle);

    // Layer-internal.
    ~IDirect3DDevice9() override;
    PlatformDeviceImpl* impl = nullptr;
};

class IDirect3D9 : public PlatformUnknown {
public:
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow, DWORD behaviorFlags,
                         D3DPRESENT_PARAMETERS* presentParameters,
                         IDirect3DDevice9** returnedDevice);
};

typedef IDirect3D9* LPDIRECT3D9;
typedef IDirect3DDevice9* LPDIRECT3DDEVICE9;
typedef IDirect3DTexture9* LPDIRECT3DTEXTURE9;
typedef IDirect3DSurface9* LPDIRECT3DSURFACE9;
typedef IDirect3DBaseTexture9* LPDIRECT3DBASETEXTURE9;

IDirect3D9* Direct3DCreate9(UINT sdkVersion);
