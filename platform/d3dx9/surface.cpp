// ID3DXRenderToSurface (a scene drawn into a surface with a depth buffer of its own) and
// D3DXSaveSurfaceToFileA (a surface written as an uncompressed BMP), over the device's own
// render-target calls and its read-back of a surface.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/seam.h"
#include "platform/d3dx9/d3dx9.h"
#include "platform/failure/failure.h"

struct PlatformRenderToSurfaceImpl {
    IDirect3DDevice9* device = nullptr;
    UINT width = 0, height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    IDirect3DSurface9* depth = nullptr;  // null when made without one, or while lost
    bool withDepth = false;
    D3DFORMAT depthFormat = D3DFMT_UNKNOWN;
    bool lost = false;  // between OnLostDevice and OnResetDevice
    // What BeginScene found on the device, put back by EndScene.
    bool inScene = false;
    IDirect3DSurface9* savedTarget = nullptr;
    IDirect3DSurface9* savedDepth = nullptr;
    D3DVIEWPORT9 savedViewport = {};
};

ID3DXRenderToSurface::~ID3DXRenderToSurface() {
    if (!impl) return;
    if (impl->savedTarget) impl->savedTarget->Release();
    if (impl->savedDepth) impl->savedDepth->Release();
    if (impl->depth) impl->depth->Release();
    delete impl;
}

// Makes the object for surfaces of width x height pixels in format, with its own depth buffer
// of depthFormat when depthStencil is TRUE.
HRESULT D3DXCreateRenderToSurface(LPDIRECT3DDEVICE9 device, UINT width, UINT height,
                                  D3DFORMAT format, BOOL depthStencil, D3DFORMAT depthFormat,
                                  LPD3DXRENDERTOSURFACE* renderToSurface) {
    if (!renderToSurface) return D3DERR_INVALIDCALL;
    *renderToSurface = nullptr;
    if (!device || width == 0 || height == 0) {
        PlatformSetFailure("a render-to-surface object needs a device and a size");
        return D3DERR_INVALIDCALL;
    }
    IDirect3DSurface9* depth = nullptr;
    if (depthStencil) {
        HRESULT hr = device->CreateDepthStencilSurface(width, height, depthFormat,
                                                       D3DMULTISAMPLE_NONE, 0, TRUE, &depth,
                                                       nullptr);
        if (FAILED(hr)) return hr;
    }
    ID3DXRenderToSurface* created = new ID3DXRenderToSurface();
    created->impl = new PlatformRenderToSurfaceImpl();
    created->impl->device = device;
    created->impl->width = width;
    created->impl->height = height;
    created->impl->format = format;
    created->impl->depth = depth;
    created->impl->withDepth = depthStencil != FALSE;
    created->impl->depthFormat = depthFormat;
    *renderToSurface = created;
    return D3D_OK;
}

// Its depth buffer lives in the default pool: given back before the device's reset, made again
// after it. A scene still open is ended first.
HRESULT ID3DXRenderToSurface::OnLostDevice() {
    if (!impl) return D3DERR_INVALIDCALL;
    if (impl->inScene) EndScene(0);
    if (impl->depth) impl->depth->Release();
    impl->depth = nullptr;
    impl->lost = true;
    return D3D_OK;
}

HRESULT ID3DXRenderToSurface::OnResetDevice() {
    if (!impl) return D3DERR_INVALIDCALL;
    if (!impl->lost) return D3D_OK;
    if (impl->withDepth) {
        HRESULT hr = impl->device->CreateDepthStencilSurface(impl->width, impl->height,
                                                             impl->depthFormat, D3DMULTISAMPLE_NONE,
                                                             0, TRUE, &impl->depth, nullptr);
        if (FAILED(hr)) return hr;
    }
    impl->lost = false;
    return D3D_OK;
}

// Gives the device back the render target, depth surface and viewport saved by BeginScene.
static void RestoreSaved(PlatformRenderToSurfaceImpl* impl) {
    IDirect3DDevice9* device = impl->device;
    device->SetRenderTarget(0, impl->savedTarget);
    device->SetDepthStencilSurface(impl->savedDepth);
    device->SetViewport(&impl->savedViewport);
    if (impl->savedTarget) impl->savedTarget->Release();
    if (impl->savedDepth) impl->savedDepth->Release();
    impl->savedTarget = impl->savedDepth = nullptr;
}

// Saves the device's render target, depth surface and viewport, puts surface and the object's
// depth buffer in their place with the given viewport (the whole surface when null), and
// begins the device's scene.
HRESULT ID3DXRenderToSurface::BeginScene(IDirect3DSurface9* surface, const D3DVIEWPORT9* viewport) {
    if (!impl || !surface || impl->inScene || impl->lost) return D3DERR_INVALIDCALL;
    IDirect3DDevice9* device = impl->device;
    device->GetRenderTarget(0, &impl->savedTarget);
    device->GetDepthStencilSurface(&impl->savedDepth);
    device->GetViewport(&impl->savedViewport);
    HRESULT hr = device->SetRenderTarget(0, surface);
    if (SUCCEEDED(hr)) hr = device->SetDepthStencilSurface(impl->depth);
    if (SUCCEEDED(hr)) {
        D3DSURFACE_DESC desc = {};
        surface->GetDesc(&desc);
        D3DVIEWPORT9 whole = {0, 0, desc.Width, desc.Height, 0.0f, 1.0f};
        hr = device->SetViewport(viewport ? viewport : &whole);
    }
    if (SUCCEEDED(hr)) hr = device->BeginScene();
    if (FAILED(hr)) {
        RestoreSaved(impl);
        return hr;
    }
    impl->inScene = true;
    return D3D_OK;
}

// Ends the scene and gives the device back its render target, depth surface and viewport.
// The capture surfaces have one level, so there are no mip levels to filter.
HRESULT ID3DXRenderToSurface::EndScene(DWORD) {
    if (!impl || !impl->inScene) return D3DERR_INVALIDCALL;
    IDirect3DDevice9* device = impl->device;
    HRESULT hr = device->EndScene();
    RestoreSaved(impl);
    impl->inScene = false;
    return hr;
}

namespace {

void PutLe16(unsigned char* at, uint16_t value) {
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}

void PutLe32(unsigned char* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// A file header (14 bytes) and an info header (40 bytes) for a 32-bit BI_RGB image of
// width x height stored bottom row first.
void PutBmpHeaders(unsigned char* header, uint32_t width, uint32_t height) {
    const uint32_t headerSize = 14 + 40, imageSize = width * height * 4;
    memset(header, 0, headerSize);
    header[0] = 'B';
    header[1] = 'M';
    PutLe32(header + 2, headerSize + imageSize);
    PutLe32(header + 10, headerSize);
    PutLe32(header + 14, 40);
    PutLe32(header + 18, width);
    PutLe32(header + 22, height);  // positive: bottom-up rows
    PutLe16(header + 26, 1);       // planes
    PutLe16(header + 28, 32);      // bits per pixel
    PutLe32(header + 30, 0);       // BI_RGB
    PutLe32(header + 34, imageSize);
}

HRESULT FailWrite(const char* name, int error) {
    PlatformSetFailure("%s: %s", name, strerror(error));
    return E_FAIL;
}

bool WriteAll(int fd, const unsigned char* data, size_t size) {
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Gives the finished file `from` the name `to` unless something already has that name.
int PublishNew(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the no-replace rename: a new link fails the same way.
    if (link(from, to) != 0) return errno;
    unlink(from);
    return 0;
}

}  // namespace

// Writes the whole surface to destFile as a 32-bit BGRA BMP (BI_RGB, bottom row first, alpha
// 255), the image the right way up. Only D3DXIFF_BMP is written. The image goes into a new file
// of a unique name beside destFile, created exclusively (never through an existing name or a
// link), and takes destFile's name only when nothing has it: an existing file, link or device
// of that name is never written or replaced, and no one ever sees a part-written destFile. On
// failure the reason is recorded, nothing is left behind, and the result is E_FAIL.
HRESULT D3DXSaveSurfaceToFileA(LPCSTR destFile, D3DXIMAGE_FILEFORMAT format,
                               LPDIRECT3DSURFACE9 surface, const PALETTEENTRY*, const RECT*) {
    if (!destFile || !surface) {
        PlatformSetFailure("a surface and a file name are needed to save");
        return D3DERR_INVALIDCALL;
    }
    if (format != D3DXIFF_BMP) {
        PlatformSetFailure("%s: only BMP files can be written", destFile);
        return D3DERR_INVALIDCALL;
    }
    D3DSURFACE_DESC desc = {};
    surface->GetDesc(&desc);
    const uint32_t width = desc.Width, height = desc.Height;
    if (width == 0 || height == 0) {
        PlatformSetFailure("%s: the surface is empty", destFile);
        return D3DERR_INVALIDCALL;
    }
    const size_t pitch = size_t(width) * 4;
    std::vector<unsigned char> pixels(pitch * height);  // B, G, R, A bytes, top row first
    HRESULT hr = PlatformReadSurface(surface, pixels.data(), pitch);
    if (FAILED(hr)) {
        PlatformSetFailure("%s: the surface cannot be read back", destFile);
        return hr;
    }

    std::vector<unsigned char> image(14 + 40 + size_t(width) * height * 4);
    PutBmpHeaders(image.data(), width, height);
    unsigned char* out = image.data() + 14 + 40;
    for (uint32_t row = 0; row < height; ++row) {
        const unsigned char* in = &pixels[size_t(height - 1 - row) * pitch];
        for (uint32_t x = 0; x < width; ++x, in += 4, out += 4) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = 255;
        }
    }

    struct stat existing;
    if (lstat(destFile, &existing) == 0) return FailWrite(destFile, EEXIST);
    std::string partial = std::string(destFile) + ".XXXXXX.tmp";
    int fd = mkostemps(partial.data(), 4, O_CLOEXEC);
    if (fd < 0) return FailWrite(destFile, errno);
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);  // as a file the program creates; mkostemps makes it private
    int error = 0;
    errno = 0;
    if (!WriteAll(fd, image.data(), image.size())) error = errno ? errno : EIO;
    // Delayed write errors (a full disk, a quota) show at close.
    if (close(fd) != 0 && !error) error = errno ? errno : EIO;
    if (!error) error = PublishNew(partial.c_str(), destFile);
    if (error) {
        unlink(partial.c_str());
        return FailWrite(destFile, error);
    }
    return D3D_OK;
}
