// The Direct3D object and device creation: an OpenGL 3.3 core context on the device window.
#include <SDL.h>

#include "platform/d3d9/internal.h"
#include "platform/decode/client.h"
#include "platform/failure/failure.h"
#include "platform/win32/window_x11.h"

bool platformAvoidClipControl = false;
bool platformSkipGl = false;
bool platformSendIdleDraws = false;

namespace {

SDL_GLContext CreateCoreContext(SDL_Window* window) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    std::string refused = PlatformTakeStartupError(window);
    if (!refused.empty()) {
        if (context) SDL_GL_DeleteContext(context);
        PlatformSetFailure("OpenGL cannot start on this display (%s); %s", refused.c_str(),
                           PlatformGlDriverAdvice());
        return nullptr;
    }
    if (!context) {
        PlatformSetFailure("OpenGL 3.3 core is not available: %s", SDL_GetError());
        return nullptr;
    }
    if (epoxy_gl_version() < 33) {
        PlatformSetFailure("OpenGL 3.3 core is not available: the driver gives version %d.%d",
                           epoxy_gl_version() / 10, epoxy_gl_version() % 10);
        SDL_GL_DeleteContext(context);
        return nullptr;
    }
    return context;
}

}  // namespace

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
    if (sdkVersion != D3D_SDK_VERSION) {
        PlatformSetFailure("Direct3DCreate9 was asked for SDK version %u, not %u", sdkVersion,
                           static_cast<unsigned>(D3D_SDK_VERSION));
        return nullptr;
    }
    return new IDirect3D9();
}

// The device draws into an off-screen back buffer of exactly the requested size; full-screen
// (Windowed FALSE) makes the window cover the desktop without a mode switch. One device at a
// time: its context stays current for the life of the device.
HRESULT IDirect3D9::CreateDevice(UINT adapter, D3DDEVTYPE, HWND focusWindow, DWORD,
                                 D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** returned) {
    if (!returned) return D3DERR_INVALIDCALL;
    *returned = nullptr;
    if (!params || adapter != D3DADAPTER_DEFAULT) return D3DERR_INVALIDCALL;
    if (PlatformGlLive()) {
        PlatformSetFailure("a second Direct3D device cannot be created while one exists");
        return D3DERR_NOTAVAILABLE;
    }
    HWND windowHandle = params->hDeviceWindow ? params->hDeviceWindow : focusWindow;
    SDL_Window* window = PlatformSdlWindow(windowHandle);
    if (!window) {
        PlatformSetFailure("the device window does not exist");
        return D3DERR_INVALIDCALL;
    }
    D3DPRESENT_PARAMETERS p;
    HRESULT checked = PlatformCompletePresentParameters(window, *params, &p);
    if (FAILED(checked)) return checked;

    SDL_GLContext context = CreateCoreContext(window);
    // Start-up's X errors have been named by now; from here on they go to SDL's handlers.
    PlatformEndStartupErrorWatch();
    if (!context) return D3DERR_NOTAVAILABLE;
    PlatformApplyPresentMode(window, p, true);

    IDirect3DDevice9* device = new IDirect3DDevice9();
    PlatformDeviceImpl* d = new PlatformDeviceImpl();
    device->impl = d;
    d->object = device;
    d->window = window;
    d->context = context;
    d->generation = PlatformBeginGlGeneration();
    d->params = p;
    // What the driver offers, asked once: each question reads its version string again, and
    // an extension's question every extension name up to it.
    const int version = epoxy_gl_version();
    d->clipControl = !platformAvoidClipControl &&
                     (version >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control"));
    d->textureStorage = version >= 42 || epoxy_has_gl_extension("GL_ARB_texture_storage");
    HRESULT hr = PlatformStartDevice(d);
    if (FAILED(hr)) {
        device->Release();
        return hr;
    }
    // A worker forked while SDL's full-screen note runs on its thread could inherit that
    // thread's locks held (the allocator's, Xlib's): such a fork waits for the thread first.
    platformBeforeWorkerFork = PlatformSettleFullScreen;
    PlatformFinishFullScreenAside();
    *params = p;
    *returned = device;
    return D3D_OK;
}

IDirect3DDevice9::~IDirect3DDevice9() {
    if (!impl) return;
    PlatformStopDevice(impl);
    PlatformEndGlGeneration();
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(impl->context));
    // The desktop comes back when the full-screen device goes, as the display mode does.
    if (!impl->params.Windowed) PlatformSetFullScreen(impl->window, false);
    delete impl;
}
