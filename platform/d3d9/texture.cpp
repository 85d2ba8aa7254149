// Textures, surfaces, render targets and depth-stencil surfaces over GL textures and
// renderbuffers. Level 0 is the largest; every image's first row is its top row.
#include <algorithm>
#include <cstring>

#include "platform/d3d9/batch.h"
#include "platform/d3d9/internal.h"
#include "platform/failure/failure.h"

namespace {

UINT LevelSize(UINT size, UINT level) { return std::max<UINT>(size >> level, 1u); }

UINT FullChain(UINT width, UINT height) {
    UINT levels = 1;
    for (UINT size = std::max(width, height); size > 1; size >>= 1) ++levels;
    return levels;
}

bool IsColorFormat(D3DFORMAT format) {
    return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
}

bool IsDepthFormat(D3DFORMAT format) { return format == D3DFMT_D16 || format == D3DFMT_D24S8; }

PlatformTextureImpl* NewImage(PlatformDeviceImpl* device, UINT width, UINT height, UINT levels,
                              DWORD usage, D3DFORMAT format, D3DPOOL pool, bool holdDevice) {
    PlatformTextureImpl* image = new PlatformTextureImpl();
    image->device = device;
    image->generation = device->generation;
    image->width = width;
    image->height = height;
    image->levels = levels;
    image->usage = usage;
    image->format = format;
    image->pool = pool;
    if (holdDevice) {
        image->heldDevice = device->object;
        image->heldDevice->AddRef();
        if (pool == D3DPOOL_DEFAULT) ++device->defaultPoolObjects;
    }
    return image;
}

// What GL would refuse when the storage is made is refused now: false, with the reason
// recorded, for a side beyond the largest that `limit` asks GL for.
bool WithinLargest(UINT width, UINT height, GLenum limit, const char* what) {
    GLint largest = 0;
    glGetIntegerv(limit, &largest);
    if (largest <= 0 || (width <= static_cast<UINT>(largest) && height <= static_cast<UINT>(largest)))
        return true;
    PlatformSetFailure("a %ux%u %s is larger than the largest, %dx%d", width, height, what,
                       largest, largest);
    return false;
}

IDirect3DTexture9* NewTextureObject(PlatformTextureImpl* image) {
    IDirect3DTexture9* texture = new IDirect3DTexture9();
    texture->impl = image;
    return texture;
}

// A GL allocation that ran out of memory leaves an error behind.
bool AllocationFailed() {
    bool failed = false;
    for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError()) failed = true;
    return failed;
}

void BindForUpload(PlatformDeviceImpl* device, GLuint texture) {
    PlatformFlushDraws();
    glBindTexture(GL_TEXTURE_2D, texture);
    device->gl.texture = texture;
    device->dirty |= kDirtyTexture;
}

}  // namespace

/*
=================
Pending uploads

A file texture's levels wait here while the next file decodes, so that the GL work of one
file overlaps the decode of the next; they are written in the order queued.
=================
*/

bool platformImmediateUploads = false;

namespace {

PlatformPendingUpload* queueHead = nullptr;
PlatformPendingUpload** queueTail = &queueHead;

// Takes an image's upload out of the queue; null when it has none.
PlatformPendingUpload* Unqueue(PlatformTextureImpl* image) {
    PlatformPendingUpload* upload = image->pending;
    if (!upload) return nullptr;
    PlatformPendingUpload** link = &queueHead;
    while (*link != upload) link = &(*link)->next;
    *link = upload->next;
    if (queueTail == &upload->next) queueTail = link;
    image->pending = nullptr;
    return upload;
}

// Writes the levels (where the image's GL context still lives) and frees what they came from.
void Finish(PlatformPendingUpload* upload, bool write) {
    if (write && PlatformGlAlive(upload->image->generation))
        upload->fill(upload->image, upload->image->width, upload->image->height,
                     upload->image->levels, upload->data);
    upload->drop(upload->data);
    delete upload;
}

void DropUpload(PlatformTextureImpl* image) {
    if (PlatformPendingUpload* upload = Unqueue(image)) Finish(upload, false);
}

}  // namespace

void PlatformQueueUpload(PlatformTextureImpl* image, PlatformLevelFill fill,
                         void (*drop)(void* data), void* data) {
    PlatformPendingUpload* upload = new PlatformPendingUpload{image, fill, drop, data, nullptr};
    if (platformImmediateUploads) {
        Finish(upload, true);
        return;
    }
    DropUpload(image);  // an image has one queued upload at most; a later one replaces it
    image->pending = upload;
    *queueTail = upload;
    queueTail = &upload->next;
}

void PlatformCompleteUploads() {
    // Each leaves the queue before its fill runs, so the fill's own writes find nothing queued.
    while (queueHead) Finish(Unqueue(queueHead->image), true);
}

namespace {

// Makes the GL object and storage of an image; false, with the reason recorded and no object
// left, when GL has no memory for it.
bool MakeStorage(PlatformTextureImpl* image) {
    PlatformFlushDraws();
    image->storageLater = false;
    AllocationFailed();  // drop errors that are not ours
    const GLsizei width = static_cast<GLsizei>(image->width);
    const GLsizei height = static_cast<GLsizei>(image->height);
    if (IsDepthFormat(image->format)) {
        glGenRenderbuffers(1, &image->renderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, image->renderbuffer);
        glRenderbufferStorage(GL_RENDERBUFFER,
                              image->format == D3DFMT_D16 ? GL_DEPTH_COMPONENT16
                                                          : GL_DEPTH24_STENCIL8,
                              width, height);
        if (!AllocationFailed()) return true;
        PlatformSetFailure("a %dx%d depth buffer does not fit in video memory", width, height);
        glDeleteRenderbuffers(1, &image->renderbuffer);
        image->renderbuffer = 0;
        return false;
    }
    glGenTextures(1, &image->textureName);
    BindForUpload(image->device, image->textureName);
    // All levels in one allocation where GL offers it; level by level, the driver may hold each
    // level apart and copy them together on first use, twice the memory for a while.
    const GLsizei levels = static_cast<GLsizei>(image->levels);
    if (image->device->textureStorage) {
        glTexStorage2D(GL_TEXTURE_2D, levels, GL_RGBA8, width, height);
    } else {
        for (UINT level = 0; level < image->levels; ++level)
            glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), GL_RGBA8,
                         static_cast<GLsizei>(LevelSize(image->width, level)),
                         static_cast<GLsizei>(LevelSize(image->height, level)), 0, GL_BGRA,
                         GL_UNSIGNED_BYTE, nullptr);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // X8R8G8B8 has no alpha: sampling reads 1.
    if (image->format == D3DFMT_X8R8G8B8)
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    if (!AllocationFailed()) return true;
    PlatformSetFailure("a %dx%d texture does not fit in video memory", width, height);
    if (image->device->gl.texture == image->textureName)
        image->device->gl.texture = PlatformGlShadow::kUnknown;
    glDeleteTextures(1, &image->textureName);
    image->textureName = 0;
    return false;
}

}  // namespace

GLuint PlatformImageTexture(PlatformTextureImpl* image) {
    if (image->storageLater && PlatformGlAlive(image->generation)) MakeStorage(image);
    if (image->pending) PlatformCompleteUploads();
    return image->textureName;
}

GLuint PlatformImageRenderbuffer(PlatformTextureImpl* image) {
    if (image->storageLater && PlatformGlAlive(image->generation)) MakeStorage(image);
    return image->renderbuffer;
}

/*
=================
Images

The GL texture or renderbuffer behind a texture or surface; a render target's or depth
buffer's storage is made on its first use.
=================
*/

PlatformTextureImpl* PlatformCreateTargetImage(PlatformDeviceImpl* device, UINT width,
                                               UINT height, UINT levels, D3DFORMAT format,
                                               bool holdDevice) {
    const bool depth = IsDepthFormat(format);
    if (!IsColorFormat(format) && !depth) {
        PlatformSetFailure("format %d is not supported", format);
        return nullptr;
    }
    if (!WithinLargest(width, height, depth ? GL_MAX_RENDERBUFFER_SIZE : GL_MAX_TEXTURE_SIZE,
                       depth ? "depth buffer" : "render target"))
        return nullptr;
    DWORD usage = depth ? D3DUSAGE_DEPTHSTENCIL : D3DUSAGE_RENDERTARGET;
    PlatformTextureImpl* image =
        NewImage(device, width, height, levels, usage, format, D3DPOOL_DEFAULT, holdDevice);
    image->storageLater = true;
    return image;
}

PlatformTextureImpl* PlatformCreateColorImage(PlatformDeviceImpl* device, UINT width, UINT height,
                                              UINT levels, DWORD usage, D3DFORMAT format,
                                              D3DPOOL pool, bool holdDevice) {
    if (!IsColorFormat(format)) {
        PlatformSetFailure("texture format %d is not supported", format);
        return nullptr;
    }
    PlatformTextureImpl* image =
        NewImage(device, width, height, levels, usage, format, pool, holdDevice);
    if (!MakeStorage(image)) {
        PlatformImageRelease(image);
        return nullptr;
    }
    return image;
}
void PlatformImageRelease(PlatformTextureImpl* image) {
    if (--image->references > 0) return;
    DropUpload(image);
    if (PlatformGlAlive(image->generation)) {
        PlatformFlushDraws();  // a batch may draw with it
        // GL may hand the names out again: the device must not believe them still bound.
        PlatformGlShadow& gl = image->device->gl;
        if (image->textureName) {
            if (gl.texture == image->textureName) gl.texture = PlatformGlShadow::kUnknown;
            if (gl.attachedColor == image->textureName)
                gl.attachedColor = PlatformGlShadow::kUnknown;
            glDeleteTextures(1, &image->textureName);
        }
        if (image->renderbuffer) {
            if (gl.attachedDepth == image->renderbuffer)
                gl.attachedDepth = PlatformGlShadow::kUnknown;
            glDeleteRenderbuffers(1, &image->renderbuffer);
        }
    }
    IDirect3DDevice9* held = image->heldDevice;
    if (held && image->pool == D3DPOOL_DEFAULT) --image->device->defaultPoolObjects;
    delete image;
    if (held) held->Release();
}

IDirect3DSurface9* PlatformImageSurface(PlatformTextureImpl* image, UINT level) {
    IDirect3DSurface9*& surface = image->surfaces[level];
    if (surface) {
        surface->AddRef();
    } else {
        surface = new IDirect3DSurface9(image, level);
        ++image->references;
    }
    return surface;
}

/*
=================
Surfaces

One level of an image; the device forgets it as a target when it goes.
=================
*/

IDirect3DSurface9::~IDirect3DSurface9() {
    PlatformTextureImpl* image = owner_;
    image->surfaces[level_] = nullptr;
    if (PlatformGlAlive(image->generation)) image->device->surfaceGone(image->device, this);
    PlatformImageRelease(image);
}

// The description of one level of an image, as a surface of it reports itself.
static void DescribeLevel(const PlatformTextureImpl* image, UINT level, D3DSURFACE_DESC* desc) {
    *desc = D3DSURFACE_DESC{};
    desc->Format = image->format;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = image->usage;
    desc->Pool = image->pool;
    desc->MultiSampleType = D3DMULTISAMPLE_NONE;
    desc->Width = LevelSize(image->width, level);
    desc->Height = LevelSize(image->height, level);
}

HRESULT IDirect3DSurface9::GetDesc(D3DSURFACE_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    DescribeLevel(owner_, level_, desc);
    return D3D_OK;
}

/*
=================
Textures

The level chain over one image and the surface of each level.
=================
*/

IDirect3DTexture9::~IDirect3DTexture9() {
    if (!impl) return;
    if (PlatformGlAlive(impl->generation)) impl->device->textureGone(impl->device, this);
    PlatformImageRelease(impl);
}

HRESULT IDirect3DTexture9::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (level >= impl->levels) return D3DERR_INVALIDCALL;
    // A surface is a way to the levels' pixels: those of a file are there from its start (a
    // render target's storage still waits for its first use).
    if (impl->pending) PlatformCompleteUploads();
    *surface = PlatformImageSurface(impl, level);
    return D3D_OK;
}

HRESULT IDirect3DTexture9::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    if (!desc || level >= impl->levels) return D3DERR_INVALIDCALL;
    DescribeLevel(impl, level, desc);
    return D3D_OK;
}

DWORD IDirect3DTexture9::GetLevelCount() { return impl->levels; }

HRESULT IDirect3DDevice9::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage,
                                        D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DTexture9** texture, HANDLE*) {
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (width == 0 || height == 0) return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_RENDERTARGET) && pool != D3DPOOL_DEFAULT) {
        PlatformSetFailure("a render-target texture must be in the default pool");
        return D3DERR_INVALIDCALL;
    }
    if (usage & D3DUSAGE_DEPTHSTENCIL) return D3DERR_INVALIDCALL;
    UINT chain = FullChain(width, height);
    if (levels == 0 || levels > chain) levels = chain;
    // A render target holds nothing a caller can see before it is drawn into, so its storage is
    // made then: a capture target made at start-up costs no memory until the first capture.
    PlatformTextureImpl* image =
        (usage & D3DUSAGE_RENDERTARGET) && IsColorFormat(format)
            ? PlatformCreateTargetImage(impl, width, height, levels, format, true)
            : PlatformCreateColorImage(impl, width, height, levels, usage, format, pool, true);
    if (!image) return IsColorFormat(format) ? D3DERR_OUTOFVIDEOMEMORY : D3DERR_INVALIDCALL;
    *texture = NewTextureObject(image);
    return D3D_OK;
}

HRESULT PlatformCreateFileTexture(IDirect3DDevice9* device, UINT width, UINT height,
                                  D3DFORMAT format, IDirect3DTexture9** texture) {
    *texture = nullptr;
    if (!WithinLargest(width, height, GL_MAX_TEXTURE_SIZE, "texture")) return D3DERR_OUTOFVIDEOMEMORY;
    PlatformTextureImpl* image = NewImage(device->impl, width, height, FullChain(width, height), 0,
                                          format, D3DPOOL_MANAGED, true);
    image->storageLater = true;
    *texture = NewTextureObject(image);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                    D3DMULTISAMPLE_TYPE, DWORD, BOOL,
                                                    IDirect3DSurface9** surface, HANDLE*) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (width == 0 || height == 0) return D3DERR_INVALIDCALL;
    PlatformTextureImpl* image =
        IsDepthFormat(format) ? PlatformCreateTargetImage(impl, width, height, 1, format, true)
                              : nullptr;
    if (!image) return IsDepthFormat(format) ? D3DERR_OUTOFVIDEOMEMORY : D3DERR_INVALIDCALL;
    *surface = PlatformImageSurface(image, 0);
    PlatformImageRelease(image);  // the surface now holds the image
    return D3D_OK;
}

/*
=================
Layer-internal access

The GL names behind an image, and read-backs and level writes in the platform's row order
(top row first).
=================
*/

GLuint PlatformSurfaceTexture(IDirect3DSurface9* surface, GLint* level) {
    if (level) *level = surface ? static_cast<GLint>(surface->Level()) : 0;
    return surface && surface->Owner() ? PlatformImageTexture(surface->Owner()) : 0;
}

HRESULT PlatformReadSurface(IDirect3DSurface9* surface, void* pixels, size_t pitch) {
    if (!surface || !pixels) return D3DERR_INVALIDCALL;
    PlatformTextureImpl* image = surface->Owner();
    if (pitch % 4 != 0 || !PlatformGlAlive(image->generation)) return D3DERR_INVALIDCALL;
    PlatformDeviceImpl* device = image->device;
    const bool window = device->backBufferInWindow && surface == device->backBuffer;
    const GLuint texture = window ? 0 : PlatformImageTexture(image);
    if (!window && !texture) return D3DERR_INVALIDCALL;
    UINT level = surface->Level();
    UINT width = LevelSize(image->width, level), height = LevelSize(image->height, level);
    if (pitch < width * 4) return D3DERR_INVALIDCALL;
    PlatformFlushDraws();
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(pitch / 4));
    if (window) {
        // The window's rows run bottom first: read them one by one into top-first order.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadBuffer(GL_BACK);
        for (UINT y = 0; y < height; ++y)
            glReadPixels(0, static_cast<GLint>(height - 1 - y), static_cast<GLsizei>(width), 1,
                         GL_BGRA, GL_UNSIGNED_BYTE, static_cast<BYTE*>(pixels) + y * pitch);
    } else {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, device->readFramebuffer);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               texture, static_cast<GLint>(level));
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        // GL row 0 is the image's top row (see d3d9/internal.h), so this reads top first.
        glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_BGRA,
                     GL_UNSIGNED_BYTE, pixels);
    }
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    if (image->format == D3DFMT_X8R8G8B8) {
        for (UINT y = 0; y < height; ++y) {
            BYTE* row = static_cast<BYTE*>(pixels) + y * pitch;
            for (UINT x = 0; x < width; ++x) row[x * 4 + 3] = 0xFF;
        }
    }
    return D3D_OK;
}

HRESULT PlatformWriteTextureLevel(IDirect3DTexture9* texture, UINT level, const void* pixels,
                                  size_t pitch) {
    if (!texture) return D3DERR_INVALIDCALL;
    // The queued levels first, or they would land over this one later.
    if (texture->impl->pending) PlatformCompleteUploads();
    return PlatformWriteImageLevel(texture->impl, level, pixels, pitch, kTexelsBgra);
}

UINT PlatformLargestTextureSize() {
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    return largest > 0 ? static_cast<UINT>(largest) : 2048u;
}

HRESULT PlatformWriteImageLevel(PlatformTextureImpl* image, UINT level, const void* pixels,
                                size_t pitch, PlatformTexelOrder order) {
    if (!pixels || pitch % 4 != 0) return D3DERR_INVALIDCALL;
    if (level >= image->levels || !PlatformGlAlive(image->generation)) return D3DERR_INVALIDCALL;
    if (image->storageLater) MakeStorage(image);
    if (!image->textureName) return D3DERR_INVALIDCALL;
    BindForUpload(image->device, image->textureName);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(pitch / 4));
    glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), 0, 0,
                    static_cast<GLsizei>(LevelSize(image->width, level)),
                    static_cast<GLsizei>(LevelSize(image->height, level)),
                    order == kTexelsRgba ? GL_RGBA : GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return D3D_OK;
}
