// The device's presentation: its present parameters completed and checked, the window's mode
// for them, and whether anyone can see the device. The GL context itself is never lost, but the
// platform's rule holds here too: a full-screen device whose window is minimised, unmapped or
// without the focus is lost (nobody sees it, so nothing should be drawn), and comes back "not
// reset" when the window is shown with the focus again (the reset itself: d3d9/reset.cpp).
//
// Tests only: PLATFORM_TEST_LOSE_DEVICE=FILE loses any device while FILE exists, and each look
// that finds it so appends a byte to FILE (the end-to-end tests' switch; unset, nothing
// changes); the layer-internal testLost does the same in process.
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/d3d9/internal.h"
#include "platform/failure/failure.h"

namespace {

// The file, while it exists, gets one byte for each look that finds the device lost by it: the
// test's evidence that the program met the loss.
bool LostByTest(const PlatformDeviceImpl* d) {
    if (d->testLost) return true;
    const char* file = getenv("PLATFORM_TEST_LOSE_DEVICE");
    if (!file || !*file) return false;
    int fd = open(file, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t written = write(fd, "L", 1);
    close(fd);
    return written >= 0;
}

}  // namespace

// Whether nobody can see the device now. A window that has not shown the device yet (made
// hidden, shown later) does not lose it, nor does one that never had the focus; one that had it
// loses the device whenever another window has it (the window manager iconifies the window
// then, see win32/window.cpp; without one the loss of the focus alone takes it).
bool PlatformDeviceUnseen(PlatformDeviceImpl* d) {
    if (LostByTest(d)) return true;
    if (d->params.Windowed) return false;
    PlatformSettleFullScreen();
    Uint32 flags = SDL_GetWindowFlags(d->window);
    bool focused = (flags & SDL_WINDOW_INPUT_FOCUS) != 0;
    if (focused) d->windowFocused = true;
    bool hidden = (flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0;
    if (!hidden && (focused || !d->windowFocused)) {
        d->windowShown = true;
        return false;
    }
    return d->windowShown;
}

HRESULT PlatformCooperativeLevel(PlatformDeviceImpl* d) {
    if (PlatformDeviceUnseen(d)) {
        d->needsReset = true;
        return D3DERR_DEVICELOST;
    }
    return d->needsReset ? D3DERR_DEVICENOTRESET : D3D_OK;
}

HRESULT PlatformCompletePresentParameters(SDL_Window* window, const D3DPRESENT_PARAMETERS& asked,
                                          D3DPRESENT_PARAMETERS* completed) {
    D3DPRESENT_PARAMETERS p = asked;
    if (p.Windowed && (p.BackBufferWidth == 0 || p.BackBufferHeight == 0)) {
        int width = 0, height = 0;
        SDL_GetWindowSize(window, &width, &height);
        p.BackBufferWidth = static_cast<UINT>(width);
        p.BackBufferHeight = static_cast<UINT>(height);
    }
    if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0) {
        PlatformSetFailure("a full-screen device needs a back buffer size");
        return D3DERR_INVALIDCALL;
    }
    if (p.BackBufferFormat == D3DFMT_UNKNOWN && p.Windowed) p.BackBufferFormat = D3DFMT_X8R8G8B8;
    if (p.BackBufferFormat != D3DFMT_X8R8G8B8) {
        PlatformSetFailure("back buffer format %d is not supported (X8R8G8B8 is)",
                           p.BackBufferFormat);
        return D3DERR_INVALIDCALL;
    }
    if (p.BackBufferCount == 0) p.BackBufferCount = 1;
    if (p.EnableAutoDepthStencil && p.AutoDepthStencilFormat != D3DFMT_D16 &&
        p.AutoDepthStencilFormat != D3DFMT_D24S8) {
        PlatformSetFailure("depth format %d is not supported", p.AutoDepthStencilFormat);
        return D3DERR_NOTAVAILABLE;
    }
    *completed = p;
    return D3D_OK;
}

void PlatformApplyPresentMode(SDL_Window* window, const D3DPRESENT_PARAMETERS& p,
                              bool noteAside) {
    if (!noteAside || p.Windowed || !PlatformCoverForFullScreen(window))
        PlatformSetFullScreen(window, !p.Windowed);
    // A window sized for the new mode gets a framebuffer of its new size only once the driver
    // looks again, which it does at a swap: one black frame, before the device sets its GL state.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapWindow(window);
    // DEFAULT and ONE wait for the display's refresh; IMMEDIATE does not.
    SDL_GL_SetSwapInterval(p.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
}
