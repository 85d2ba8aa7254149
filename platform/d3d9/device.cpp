// The Direct3D 9 device: state records, clears, scenes, Present and draws; the state reaches
// OpenGL through the lazy hand-over of d3d9/state.cpp. Pixel coordinates are the platform's
// (y down from the top row); see d3d9/internal.h for how they meet GL's.
#include <SDL.h>
#include <SDL_syswm.h>
#include <epoxy/glx.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/d3d9/batch.h"
#include "platform/d3d9/ffp.h"
#include "platform/d3d9/internal.h"
#include "platform/d3d9/show.h"
#include "platform/decode/client.h"

namespace {

// Render-state numbers the shared enumeration does not name (kRsColorWriteEnable: internal.h).
constexpr DWORD kRsShadeMode = 9, kRsLastPixel = 16, kRsAlphaFunc = 25, kRsFogColor = 34,
                kRsStencilFunc = 56, kRsStencilMask = 58, kRsStencilWriteMask = 59,
                kRsClipping = 136, kRsPointSize = 154, kRsPointSizeMin = 155,
                kRsMultisampleAntialias = 161, kRsMultisampleMask = 162,
                kRsPointSizeMax = 166, kRsColorWriteEnable1 = 190,
                kRsColorWriteEnable2 = 191, kRsColorWriteEnable3 = 192, kRsSrcBlendAlpha = 207,
                kRsDestBlendAlpha = 208, kRsBlendOpAlpha = 209, kRsStencilFail = 53,
                kRsStencilZFail = 54, kRsStencilPass = 55;
constexpr DWORD kCmpAlways = 8, kStencilOpKeep = 1;
constexpr DWORD kOneFloatBits = 0x3F800000u, kBigPointBits = 0x46800000u;  // 1.0f, 16384.0f

void SetDefaultStates(PlatformDeviceImpl* d) {
    DWORD* rs = d->renderStates;
    std::fill(rs, rs + D3D_RENDER_STATE_COUNT, 0u);
    rs[D3DRS_ZENABLE] = d->params.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[kRsShadeMode] = 2;  // Gouraud
    rs[D3DRS_ZWRITEENABLE] = TRUE;
    rs[kRsLastPixel] = TRUE;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[kRsAlphaFunc] = kCmpAlways;
    rs[kRsFogColor] = 0;
    rs[kRsStencilFail] = rs[kRsStencilZFail] = rs[kRsStencilPass] = kStencilOpKeep;
    rs[kRsStencilFunc] = kCmpAlways;
    rs[kRsStencilMask] = rs[kRsStencilWriteMask] = 0xFFFFFFFFu;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    rs[kRsClipping] = TRUE;
    rs[D3DRS_LIGHTING] = TRUE;
    rs[D3DRS_AMBIENT] = 0;
    rs[D3DRS_COLORVERTEX] = TRUE;
    rs[D3DRS_LOCALVIEWER] = TRUE;
    rs[D3DRS_NORMALIZENORMALS] = FALSE;
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    rs[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[kRsPointSize] = rs[kRsPointSizeMin] = kOneFloatBits;
    rs[kRsPointSizeMax] = kBigPointBits;
    rs[kRsMultisampleAntialias] = TRUE;
    rs[kRsMultisampleMask] = 0xFFFFFFFFu;
    rs[kRsColorWriteEnable] = rs[kRsColorWriteEnable1] = 0xF;
    rs[kRsColorWriteEnable2] = rs[kRsColorWriteEnable3] = 0xF;
    rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFFu;
    rs[kRsSrcBlendAlpha] = D3DBLEND_ONE;
    rs[kRsDestBlendAlpha] = D3DBLEND_ZERO;
    rs[kRsBlendOpAlpha] = D3DBLENDOP_ADD;

    DWORD* ss = d->samplerStates;
    std::fill(ss, ss + D3D_SAMPLER_STATE_COUNT, 0u);
    ss[D3DSAMP_ADDRESSU] = ss[D3DSAMP_ADDRESSV] = ss[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    ss[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
    ss[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    ss[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    ss[D3DSAMP_MAXANISOTROPY] = 1;

    D3DMATRIX identity = {};
    identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
    d->world = d->view = d->projection = identity;
    d->material = D3DMATERIAL9{};
    d->versions = FfpVersions{1, 1, 1, 1, 1, 1};
}

void FullViewport(PlatformDeviceImpl* d, IDirect3DSurface9* target) {
    D3DSURFACE_DESC desc = {};
    target->GetDesc(&desc);
    d->viewport = D3DVIEWPORT9{0, 0, desc.Width, desc.Height, 0.0f, 1.0f};
    d->dirty |= kDirtyViewport;
}

// Registered with the images at the device's start: a surface or texture goes away while the
// device may use it.
void ForgetSurface(PlatformDeviceImpl* d, IDirect3DSurface9* surface) {
    if (d->renderTarget == surface || d->depthStencil == surface) PlatformFlushDraws();
    if (d->renderTarget == surface) {
        d->renderTarget = d->backBuffer;
        d->dirty |= kDirtyTarget | kDirtyBlend;
        if (d->backBuffer) FullViewport(d, d->backBuffer);
    }
    if (d->depthStencil == surface) {
        d->depthStencil = nullptr;
        PlatformDepthUnknown(d);
        d->dirty |= kDirtyTarget | kDirtyDepth;
    }
}

void ForgetTexture(PlatformDeviceImpl* d, IDirect3DBaseTexture9* texture) {
    if (d->texture == texture) {
        d->texture = nullptr;
        d->dirty |= kDirtyTexture;
    }
}

// The size of the window's drawable in pixels, as the X server has it where GL draws through
// GLX. SDL reports the size it asked for, which a full-screen window on a server without a
// window manager never gets: it stays as created while SDL reports the desktop's size. Asking
// the server costs a round trip, so its answer is kept until SDL's size changes or a quarter of
// a second has passed.
void WindowPixels(PlatformDeviceImpl* d, int* width, int* height) {
    SDL_GL_GetDrawableSize(d->window, width, height);
    PlatformWindowPixels& cache = d->windowPixels;
    Uint32 now = SDL_GetTicks();
    if (cache.known && cache.sdlWidth == *width && cache.sdlHeight == *height &&
        now - cache.checkedAt < 250) {
        *width = cache.width;
        *height = cache.height;
        return;
    }
    cache = PlatformWindowPixels{true, *width, *height, *width, *height, now};
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(d->window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Display* display = info.info.x11.display;
    if (!epoxy_has_glx(display)) return;
    GLXDrawable drawable = glXGetCurrentDrawable();
    if (!drawable) return;  // an EGL context
    unsigned int w = 0, h = 0;
    glXQueryDrawable(display, drawable, GLX_WIDTH, &w);
    glXQueryDrawable(display, drawable, GLX_HEIGHT, &h);
    if (w > 0 && h > 0) {
        *width = cache.width = static_cast<int>(w);
        *height = cache.height = static_cast<int>(h);
    }
}

// Whether the window's framebuffer can stand in for the back buffer and its automatic depth
// buffer: single-sampled, double-buffered, with at least the depth and stencil bits asked for.
bool WindowDepthFits(const D3DPRESENT_PARAMETERS& p) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    GLint samples = 0, doubleBuffered = 0;
    glGetIntegerv(GL_SAMPLES, &samples);
    glGetIntegerv(GL_DOUBLEBUFFER, &doubleBuffered);
    if (samples != 0 || !doubleBuffered) return false;
    if (!p.EnableAutoDepthStencil) return true;
    auto bits = [](GLenum buffer, GLenum size) {
        GLint type = GL_NONE, value = 0;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, buffer,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
        if (type == GL_NONE) return 0;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, buffer, size, &value);
        return static_cast<int>(value);
    };
    int depth = bits(GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE);
    int stencil = bits(GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE);
    if (p.AutoDepthStencilFormat == D3DFMT_D24S8) return depth >= 24 && stencil >= 8;
    return depth >= 16;
}

// Decides where the back buffer's next frames go: straight into the window when its drawable
// is exactly the back buffer's size (and the window can hold it), else into the back buffer's
// texture, which Present then scales into the window.
void PlaceBackBuffer(PlatformDeviceImpl* d) {
    int width = 0, height = 0;
    WindowPixels(d, &width, &height);
    const D3DPRESENT_PARAMETERS& p = d->params;
    bool inWindow = !d->windowUnfit && d->windowDepthFits && d->clipControl &&
                    p.BackBufferFormat == D3DFMT_X8R8G8B8 &&
                    width == static_cast<int>(p.BackBufferWidth) &&
                    height == static_cast<int>(p.BackBufferHeight);
    if (inWindow == d->backBufferInWindow) return;
    d->backBufferInWindow = inWindow;
    d->windowDrawn = false;
    d->bars.kept = 0;
    d->dirty |= kDirtyTarget | kDirtyViewport | kDirtyRaster;
}

// The age of the window's back buffer, as GLX_EXT_buffer_age counts it (0: its contents are
// undefined, n: they are the picture presented n swaps ago), or -1 where the window system does
// not tell.
int BackBufferAge(PlatformDeviceImpl* d) {
    PlatformWindowBars& bars = d->bars;
    if (bars.ageKnown < 0) return -1;
    GLXDrawable drawable = glXGetCurrentDrawable();
    if (bars.ageKnown == 0) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        bars.ageKnown = -1;
        if (!SDL_GetWindowWMInfo(d->window, &info) || info.subsystem != SDL_SYSWM_X11 ||
            !epoxy_has_glx(info.info.x11.display) || !drawable)
            return -1;
        Display* display = info.info.x11.display;
        if (!epoxy_has_glx_extension(display, DefaultScreen(display), "GLX_EXT_buffer_age"))
            return -1;
        bars.display = display;
        bars.ageKnown = 1;
    }
    unsigned int age = 0;
    glXQueryDrawable(static_cast<Display*>(bars.display), drawable, GLX_BACK_BUFFER_AGE_EXT, &age);
    return static_cast<int>(age);
}

// Whether the window's back buffer may lack the black bars of this fit, so that the window
// must be cleared before the picture goes in. A new fit clears it for as many presents as the
// window has buffers to swap through (two: double buffering; where the window system tells a
// buffer's age, until that age is within the presents that had these bars); past them every
// buffer keeps its bars, for the picture covers the same rectangle each time.
bool BarsWanted(PlatformDeviceImpl* d, int x, int y, int width, int height, int windowWidth,
                int windowHeight) {
    PlatformWindowBars& bars = d->bars;
    const int fit[6] = {x, y, width, height, windowWidth, windowHeight};
    if (std::memcmp(fit, bars.fit, sizeof fit) != 0) {
        std::memcpy(bars.fit, fit, sizeof fit);
        bars.kept = 0;
    }
    if (width == windowWidth && height == windowHeight) return false;  // no bars to keep
    int age = BackBufferAge(d);
    if (age < 0) return bars.kept < 2;
    return age == 0 || static_cast<unsigned>(age) > bars.kept;
}

}  // namespace

/*
=================
Life of the device

Its GL objects and default state made within a current context, and given back at its end.
=================
*/

// Sets up the GL objects and the default state of a device whose context is current. The
// back buffer is params.BackBufferWidth x Height.
HRESULT PlatformStartDevice(PlatformDeviceImpl* d) {
    d->surfaceGone = ForgetSurface;
    d->textureGone = ForgetTexture;
    PlatformForgetGl(d);
    FfpCreate(&d->ffp, !d->clipControl);
    glGenFramebuffers(1, &d->drawFramebuffer);
    glGenFramebuffers(1, &d->readFramebuffer);
    glGenSamplers(1, &d->sampler);
    const D3DPRESENT_PARAMETERS& p = d->params;
    PlatformTextureImpl* color = PlatformCreateTargetImage(d, p.BackBufferWidth,
                                                           p.BackBufferHeight, 1, D3DFMT_X8R8G8B8,
                                                           false);
    if (!color) return D3DERR_NOTAVAILABLE;
    d->backBuffer = PlatformImageSurface(color, 0);
    PlatformImageRelease(color);
    if (p.EnableAutoDepthStencil) {
        PlatformTextureImpl* depth = PlatformCreateTargetImage(
            d, p.BackBufferWidth, p.BackBufferHeight, 1, p.AutoDepthStencilFormat, false);
        if (!depth) return D3DERR_NOTAVAILABLE;
        d->autoDepth = PlatformImageSurface(depth, 0);
        PlatformImageRelease(depth);
    }
    d->renderTarget = d->backBuffer;
    d->depthStencil = d->autoDepth;
    PlatformDepthUnknown(d);
    d->windowDepthFits = WindowDepthFits(p);
    PlaceBackBuffer(d);
    SetDefaultStates(d);
    d->viewport = D3DVIEWPORT9{0, 0, p.BackBufferWidth, p.BackBufferHeight, 0.0f, 1.0f};
    d->dirty = kDirtyAll;
    return D3D_OK;
}

// Ends the device's GL objects and context; the caller deletes the context itself.
void PlatformStopDevice(PlatformDeviceImpl* d) {
    PlatformEndBatches(d);
    PlatformCompleteUploads();  // queued levels are written while their context lives
    // The internal surfaces may outlive us in the app's hands; they then stop touching us.
    d->renderTarget = nullptr;
    d->depthStencil = nullptr;
    d->texture = nullptr;
    if (d->backBuffer) d->backBuffer->Release();
    if (d->autoDepth) d->autoDepth->Release();
    d->backBuffer = d->autoDepth = nullptr;
    FfpDestroy(&d->ffp, true);
    PlatformEndShow(d);
    glDeleteFramebuffers(1, &d->drawFramebuffer);
    glDeleteFramebuffers(1, &d->readFramebuffer);
    glDeleteSamplers(1, &d->sampler);
}

void PlatformFitRect(int sourceWidth, int sourceHeight, int windowWidth, int windowHeight, int* x,
                     int* y, int* width, int* height) {
    double scale = std::min(static_cast<double>(windowWidth) / sourceWidth,
                            static_cast<double>(windowHeight) / sourceHeight);
    *width = std::min(windowWidth, static_cast<int>(sourceWidth * scale + 0.5));
    *height = std::min(windowHeight, static_cast<int>(sourceHeight * scale + 0.5));
    *x = (windowWidth - *width) / 2;
    *y = (windowHeight - *height) / 2;
}

/*
=================
Clears, scenes, Present

Clears go to the current target within the viewport (rectangles in target pixels, y down).
=================
*/

HRESULT IDirect3DDevice9::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color,
                                float z, DWORD stencil) {
    PlatformDeviceImpl* d = impl;
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !d->depthStencil)
        return D3DERR_INVALIDCALL;
    if (count > 0 && !rects) return D3DERR_INVALIDCALL;
    if (platformSkipGl) return D3D_OK;
    // A draw that waits and would write only depth this clear replaces can go without it.
    if ((flags & D3DCLEAR_ZBUFFER) && count == 0) {
        PlatformFlushDrawsBeforeDepthClear();
    } else {
        PlatformFlushDraws();
    }
    if (flags & D3DCLEAR_ZBUFFER) PlatformDepthCleared(d, count, z);
    // A clear between draws starts a new layer of the picture: the draws before it go to the
    // driver now, so that its threads paint them while the next layer is issued (a software
    // rasterizer starts on a frame only when it is handed over).
    if (d->drawnSinceHandOver) {
        glFlush();
        d->drawnSinceHandOver = false;
    }
    PlatformApplyForClear(d);
    GLbitfield mask = 0;
    if (flags & D3DCLEAR_TARGET) {
        mask |= GL_COLOR_BUFFER_BIT;
        glClearColor(((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f,
                     (color & 0xFF) / 255.0f, ((color >> 24) & 0xFF) / 255.0f);
    }
    if (flags & D3DCLEAR_ZBUFFER) {
        mask |= GL_DEPTH_BUFFER_BIT;
        glClearDepth(std::clamp(z, 0.0f, 1.0f));
        if (d->gl.depthMask != GL_TRUE) {
            glDepthMask(GL_TRUE);
            d->gl.depthMask = GL_TRUE;
        }
    }
    if (flags & D3DCLEAR_STENCIL) {
        mask |= GL_STENCIL_BUFFER_BIT;
        glClearStencil(static_cast<GLint>(stencil));
        glStencilMask(0xFFFFFFFFu);
    }
    if (!mask) return D3D_OK;
    bool window = PlatformTargetIsWindow(d);
    // The viewport rectangle, or each given rectangle within it.
    const D3DVIEWPORT9& v = d->viewport;
    LONG vx1 = static_cast<LONG>(v.X), vy1 = static_cast<LONG>(v.Y);
    LONG vx2 = vx1 + static_cast<LONG>(v.Width), vy2 = vy1 + static_cast<LONG>(v.Height);
    glEnable(GL_SCISSOR_TEST);
    for (DWORD i = 0; i < std::max<DWORD>(count, 1); ++i) {
        LONG x1 = vx1, y1 = vy1, x2 = vx2, y2 = vy2;
        if (count > 0) {
            x1 = std::max(x1, rects[i].x1);
            y1 = std::max(y1, rects[i].y1);
            x2 = std::min(x2, rects[i].x2);
            y2 = std::min(y2, rects[i].y2);
        }
        if (x2 <= x1 || y2 <= y1) continue;
        if (window) {
            LONG rows = static_cast<LONG>(d->params.BackBufferHeight);
            std::swap(y1, y2);
            y1 = rows - y1;
            y2 = rows - y2;
        }
        glScissor(x1, y1, x2 - x1, y2 - y1);
        glClear(mask);
    }
    glDisable(GL_SCISSOR_TEST);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::BeginScene() {
    if (impl->inScene) return D3DERR_INVALIDCALL;
    impl->inScene = true;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::EndScene() {
    if (!impl->inScene) return D3DERR_INVALIDCALL;
    PlatformFlushDraws();
    impl->inScene = false;
    return D3D_OK;
}

// Shows the back buffer in the window and swaps. A back buffer drawn in the window needs the
// swap alone; a frame drawn only elsewhere (a capture surface) leaves the window's picture as
// it was, as presenting the unchanged back buffer does. Otherwise the back buffer is scaled to
// fit with its shape kept (black bars), its first row at the top of the window. Then the next
// frames' place is chosen for the window's size now.
HRESULT IDirect3DDevice9::Present(const RECT*, const RECT*, HWND, const void*) {
    PlatformDeviceImpl* d = impl;
    PlatformFlushDraws();
    // Past start-up's loads the decoder process has nothing to do.
    PlatformEndIdleDecoder();
    // A lost device shows nothing until it is reset.
    if (PlatformCooperativeLevel(d) != D3D_OK) return D3DERR_DEVICELOST;
    // Textures read from files are whole by the end of the frame that first has them.
    PlatformCompleteUploads();
    if (platformSkipGl) return D3D_OK;
    d->drawnSinceHandOver = false;
    if (d->backBufferInWindow) {
        if (d->windowDrawn) SDL_GL_SwapWindow(d->window);
        d->windowDrawn = false;
        PlaceBackBuffer(d);
        return D3D_OK;
    }
    PlatformTextureImpl* back = d->backBuffer->Owner();
    int windowWidth = 0, windowHeight = 0;
    WindowPixels(d, &windowWidth, &windowHeight);
    if (windowWidth > 0 && windowHeight > 0) {
        int x = 0, y = 0, width = 0, height = 0;
        PlatformFitRect(static_cast<int>(back->width), static_cast<int>(back->height),
                        windowWidth, windowHeight, &x, &y, &width, &height);
        // The picture covers its rectangle whole; only the bars need the black.
        const int rect[4] = {x, y, width, height};
        PlatformShowPicture(d, back, rect,
                            BarsWanted(d, x, y, width, height, windowWidth, windowHeight));
    }
    SDL_GL_SwapWindow(d->window);
    ++d->bars.kept;
    PlaceBackBuffer(d);
    return D3D_OK;
}

/*
=================
Viewport, transforms, states

The app's state is recorded here and marks its group changed; it reaches GL at the next
draw or clear that needs it.
=================
*/

HRESULT IDirect3DDevice9::GetViewport(D3DVIEWPORT9* viewport) {
    if (!viewport) return D3DERR_INVALIDCALL;
    *viewport = impl->viewport;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetViewport(const D3DVIEWPORT9* viewport) {
    if (!viewport) return D3DERR_INVALIDCALL;
    PlatformFlushDraws();  // waiting text keeps the viewport it was given
    impl->viewport = *viewport;
    impl->dirty |= kDirtyViewport;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    DWORD index = static_cast<DWORD>(state);
    if (index >= D3D_RENDER_STATE_COUNT) return D3DERR_INVALIDCALL;
    DWORD& slot = impl->renderStates[index];
    if (slot == value) return D3D_OK;
    slot = value;
    impl->dirty |= PlatformDirtyGroupOf(state);
    if (state == D3DRS_AMBIENT) ++impl->versions.ambient;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    DWORD index = static_cast<DWORD>(state);
    if (!value || index >= D3D_RENDER_STATE_COUNT) return D3DERR_INVALIDCALL;
    *value = impl->renderStates[index];
    return D3D_OK;
}

// Sampler 0 is the one stage the fixed function reads; the others are accepted and unused.
HRESULT IDirect3DDevice9::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    DWORD index = static_cast<DWORD>(type);
    if (index >= D3D_SAMPLER_STATE_COUNT || sampler >= 16) return D3DERR_INVALIDCALL;
    if (sampler != 0) return D3D_OK;
    if (impl->samplerStates[index] == value) return D3D_OK;
    impl->samplerStates[index] = value;
    impl->dirty |= kDirtySampler;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
    DWORD index = static_cast<DWORD>(type);
    if (!value || index >= D3D_SAMPLER_STATE_COUNT || sampler != 0) return D3DERR_INVALIDCALL;
    *value = impl->samplerStates[index];
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    if (!matrix) return D3DERR_INVALIDCALL;
    switch (state) {
    case D3DTS_WORLD:
        impl->world = *matrix;
        ++impl->versions.world;
        return D3D_OK;
    case D3DTS_VIEW:
        impl->view = *matrix;
        ++impl->versions.view;
        return D3D_OK;
    case D3DTS_PROJECTION:
        impl->projection = *matrix;
        ++impl->versions.projection;
        return D3D_OK;
    default:
        // Texture transforms and further world matrices are accepted and unused.
        return D3D_OK;
    }
}

HRESULT IDirect3DDevice9::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
    if (!matrix) return D3DERR_INVALIDCALL;
    switch (state) {
    case D3DTS_WORLD: *matrix = impl->world; return D3D_OK;
    case D3DTS_VIEW: *matrix = impl->view; return D3D_OK;
    case D3DTS_PROJECTION: *matrix = impl->projection; return D3D_OK;
    default:
        *matrix = D3DMATRIX{};
        matrix->_11 = matrix->_22 = matrix->_33 = matrix->_44 = 1.0f;
        return D3D_OK;
    }
}

HRESULT IDirect3DDevice9::SetMaterial(const D3DMATERIAL9* material) {
    if (!material) return D3DERR_INVALIDCALL;
    impl->material = *material;
    ++impl->versions.material;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetMaterial(D3DMATERIAL9* material) {
    if (!material) return D3DERR_INVALIDCALL;
    *material = impl->material;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetLight(DWORD index, const D3DLIGHT9* light) {
    if (!light || index >= static_cast<DWORD>(kMaxLights)) return D3DERR_INVALIDCALL;
    if (light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL)
        return D3DERR_INVALIDCALL;
    impl->lights[index] = *light;
    impl->lightSet[index] = true;
    ++impl->versions.lights;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetLight(DWORD index, D3DLIGHT9* light) {
    if (!light || index >= static_cast<DWORD>(kMaxLights) || !impl->lightSet[index])
        return D3DERR_INVALIDCALL;
    *light = impl->lights[index];
    return D3D_OK;
}

HRESULT IDirect3DDevice9::LightEnable(DWORD index, BOOL enable) {
    if (index >= static_cast<DWORD>(kMaxLights)) return D3DERR_INVALIDCALL;
    if (!impl->lightSet[index]) {
        // Enabling a light never set gives the platform's default: white, directional, +z.
        D3DLIGHT9 light = {};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 0.0f};
        light.Direction = D3DVECTOR{0.0f, 0.0f, 1.0f};
        impl->lights[index] = light;
        impl->lightSet[index] = true;
    }
    bool on = enable != FALSE;
    if (impl->lightEnabled[index] != on) {
        impl->lightEnabled[index] = on;
        ++impl->versions.lights;
    }
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetLightEnable(DWORD index, BOOL* enable) {
    if (!enable || index >= static_cast<DWORD>(kMaxLights) || !impl->lightSet[index])
        return D3DERR_INVALIDCALL;
    *enable = impl->lightEnabled[index] ? TRUE : FALSE;
    return D3D_OK;
}

// Stage 0 is the one the fixed function samples; the others are accepted and unused.
HRESULT IDirect3DDevice9::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
    if (stage >= 16) return D3DERR_INVALIDCALL;
    if (stage != 0 || impl->texture == texture) return D3D_OK;
    // Its queued levels are written when a draw binds it (ApplyTexture).
    impl->texture = texture;
    impl->dirty |= kDirtyTexture;
    return D3D_OK;
}

// The full-screen device's mode is its back buffer; a windowed one reports the desktop.
HRESULT IDirect3DDevice9::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) {
    if (!mode || swapChain != 0) return D3DERR_INVALIDCALL;
    SDL_DisplayMode desktop = {};
    PlatformSettleFullScreen();
    int display = SDL_GetWindowDisplayIndex(impl->window);
    bool known = SDL_GetDesktopDisplayMode(display < 0 ? 0 : display, &desktop) == 0;
    mode->RefreshRate = known && desktop.refresh_rate > 0 ? desktop.refresh_rate : 60;
    mode->Format = D3DFMT_X8R8G8B8;
    if (!impl->params.Windowed || !known) {
        mode->Width = impl->params.BackBufferWidth;
        mode->Height = impl->params.BackBufferHeight;
    } else {
        mode->Width = static_cast<UINT>(desktop.w);
        mode->Height = static_cast<UINT>(desktop.h);
    }
    return D3D_OK;
}

/*
=================
Render targets

Setting a target or depth surface resets the viewport to the whole target, as the platform does.
=================
*/

HRESULT IDirect3DDevice9::GetRenderTarget(DWORD index, IDirect3DSurface9** surface) {
    if (!surface || index != 0) return D3DERR_INVALIDCALL;
    *surface = impl->renderTarget;
    if (!*surface) return D3DERR_NOTFOUND;
    (*surface)->AddRef();
    return D3D_OK;
}

// Setting a render target also sets the viewport to the whole of it, as on the platform.
HRESULT IDirect3DDevice9::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
    if (index != 0 || !surface) return D3DERR_INVALIDCALL;
    PlatformTextureImpl* image = surface->Owner();
    // The back buffer's storage waits for its first use off the window.
    if (!image || !(image->usage & D3DUSAGE_RENDERTARGET) ||
        (!image->storageLater && !PlatformImageTexture(image)))
        return D3DERR_INVALIDCALL;
    PlatformFlushDraws();  // and the target
    impl->renderTarget = surface;
    impl->dirty |= kDirtyTarget | kDirtyBlend;  // the blend of destination alpha follows format
    FullViewport(impl, surface);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetDepthStencilSurface(IDirect3DSurface9** surface) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = impl->depthStencil;
    if (!*surface) return D3DERR_NOTFOUND;
    (*surface)->AddRef();
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetDepthStencilSurface(IDirect3DSurface9* surface) {
    if (surface) {
        PlatformTextureImpl* image = surface->Owner();
        if (!image || !(image->usage & D3DUSAGE_DEPTHSTENCIL)) return D3DERR_INVALIDCALL;
    }
    PlatformFlushDraws();
    impl->depthStencil = surface;
    PlatformDepthUnknown(impl);
    impl->dirty |= kDirtyTarget | kDirtyDepth;
    return D3D_OK;
}

/*
=================
Draws

Draws that change nothing or lie wholly outside the view volume are dropped before GL; the
rest join a batch or go alone.
=================
*/

bool PlatformBoxOutsideView(PlatformDeviceImpl* d, const float bounds[6]) {
    // A world transform that is not affine (the app's never are) is not culled.
    const D3DMATRIX& w = d->world;
    if (w.m[0][3] != 0.0f || w.m[1][3] != 0.0f || w.m[2][3] != 0.0f || w.m[3][3] != 1.0f)
        return false;
    // The planes of the view volume in world space, kept while view, projection and viewport
    // last. Outside: x < -wideX w, x > wideX w, y < -wideY w, y > wideY w, z < 0, z > w, each
    // as a.clip < 0; with clip = (p, 1) x view x projection (row vectors) that is b.(p, 1) < 0.
    PlatformViewVolume& volume = d->viewVolume;
    const D3DVIEWPORT9& v = d->viewport;
    if (volume.viewVersion != d->versions.view ||
        volume.projectionVersion != d->versions.projection || volume.width != v.Width ||
        volume.height != v.Height) {
        float viewProjection[4][4];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                float sum = 0.0f;
                for (int k = 0; k < 4; ++k) sum += d->view.m[r][k] * d->projection.m[k][c];
                viewProjection[r][c] = sum;
            }
        float wideX = 1.0f + (v.Width ? 2.0f / static_cast<float>(v.Width) : 1.0f);
        float wideY = 1.0f + (v.Height ? 2.0f / static_cast<float>(v.Height) : 1.0f);
        const float planes[6][4] = {{1, 0, 0, wideX}, {-1, 0, 0, wideX}, {0, 1, 0, wideY},
                                    {0, -1, 0, wideY}, {0, 0, 1, 0},       {0, 0, -1, 1}};
        for (int p = 0; p < 6; ++p)
            for (int r = 0; r < 4; ++r)
                volume.planes[p][r] = planes[p][0] * viewProjection[r][0] +
                                      planes[p][1] * viewProjection[r][1] +
                                      planes[p][2] * viewProjection[r][2] +
                                      planes[p][3] * viewProjection[r][3];
        volume.viewVersion = d->versions.view;
        volume.projectionVersion = d->versions.projection;
        volume.width = v.Width;
        volume.height = v.Height;
    }
    // The box in world space: its centre moved, its half extents grown to an axis-aligned box
    // around the turned one. A plane holds for every point when it holds for the box's corner
    // furthest along it.
    float centre[3], extent[3];
    for (int c = 0; c < 3; ++c) {
        centre[c] = w.m[3][c];
        extent[c] = 0.0f;
        for (int i = 0; i < 3; ++i) {
            centre[c] += 0.5f * (bounds[i] + bounds[i + 3]) * w.m[i][c];
            extent[c] += 0.5f * (bounds[i + 3] - bounds[i]) * std::fabs(w.m[i][c]);
        }
    }
    for (const float* b : volume.planes) {
        float furthest = b[0] * centre[0] + b[1] * centre[1] + b[2] * centre[2] + b[3] +
                         std::fabs(b[0]) * extent[0] + std::fabs(b[1]) * extent[1] +
                         std::fabs(b[2]) * extent[2];
        if (furthest < 0.0f) return true;
    }
    return false;
}

void PlatformDrawIndexed(IDirect3DDevice9* device, GLuint vertexArray, DWORD fvf, GLsizei count,
                         GLenum indexType, size_t offset, const float* bounds,
                         const PlatformMeshShell* shell) {
    PlatformDeviceImpl* d = device->impl;
    if (!platformSendIdleDraws) {
        if (PlatformDrawChangesNothing(d)) return;
        if (bounds && PlatformBoxOutsideView(d, bounds)) return;
    }
    if (platformSkipGl) return;
    d->drawnSinceHandOver = true;
    bool depthNeedless = PlatformDepthTestNeedless(d, shell);
    uint32_t key = FfpKey(d, fvf);
    const PlatformDrawShape shape = {vertexArray, count, indexType, offset};
    if (PlatformDrawJoins(d, shape, key)) return;
    PlatformFlushDraws();
    bool batches = PlatformDrawBatches(key);
    PlatformApplyForDraw(d);
    if (!FfpPrepare(d, batches ? key | kFfpInstanced : key)) return;
    if (d->gl.vertexArray != vertexArray) {
        glBindVertexArray(vertexArray);
        d->gl.vertexArray = vertexArray;
    }
    if (batches) {
        PlatformOpenBatch(d, shape, key, depthNeedless);
        return;
    }
    glDrawElements(GL_TRIANGLES, count, indexType, reinterpret_cast<const void*>(offset));
    ++platformDrawsSent;
    ++platformGlDrawCalls;
}
