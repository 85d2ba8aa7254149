// D3DX texture creation: empty textures and textures read from image files over SDL2_image.
//
// A file becomes a texture as the platform's defaults make it: the size rounded up to powers of
// two (the image resampled to it), a full mip chain of 2x2 box means, A8R8G8B8 when
// the image has alpha and X8R8G8B8 when it has none, in the managed pool. Row 0 of the file is
// row 0 of the texture, so texture coordinate (0, 0) is the image's top-left corner.
#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/d3d9_internal.h"
#include "platform/d3dx9.h"

namespace {

UINT NextPowerOfTwo(UINT size) {
    UINT power = 1;
    while (power < size) power <<= 1;
    return power;
}

// Bilinear resampling of BGRA8 rows to width x height, texel centres aligned, edges clamped.
std::vector<BYTE> Resample(const BYTE* source, int sourcePitch, int sourceWidth, int sourceHeight,
                           int width, int height) {
    std::vector<BYTE> out(static_cast<size_t>(width) * height * 4);
    auto texel = [&](int x, int y, int c) {
        x = std::clamp(x, 0, sourceWidth - 1);
        y = std::clamp(y, 0, sourceHeight - 1);
        return static_cast<float>(source[y * sourcePitch + x * 4 + c]);
    };
    for (int y = 0; y < height; ++y) {
        float sy = (y + 0.5f) * sourceHeight / height - 0.5f;
        int y0 = static_cast<int>(std::floor(sy));
        float fy = sy - y0;
        for (int x = 0; x < width; ++x) {
            float sx = (x + 0.5f) * sourceWidth / width - 0.5f;
            int x0 = static_cast<int>(std::floor(sx));
            float fx = sx - x0;
            for (int c = 0; c < 4; ++c) {
                float top = texel(x0, y0, c) * (1 - fx) + texel(x0 + 1, y0, c) * fx;
                float bottom = texel(x0, y0 + 1, c) * (1 - fx) + texel(x0 + 1, y0 + 1, c) * fx;
                float value = top * (1 - fy) + bottom * fy;
                out[(static_cast<size_t>(y) * width + x) * 4 + c] =
                    static_cast<BYTE>(std::lround(std::clamp(value, 0.0f, 255.0f)));
            }
        }
    }
    return out;
}

// One mip level from the one above it, BGRA8 rows (source rows sourcePitch bytes apart, the
// result packed): each texel the mean of its 2x2 block (2x1 or 1x2 once a side is down to one
// texel), rounded to nearest. It runs once a level over megabytes at start-up, so the common 2x2
// block has its own loop over the row's bytes.
void HalveBox(const BYTE* source, size_t sourcePitch, int width, int height,
              std::vector<BYTE>* out) {
    const int halfWidth = std::max(width / 2, 1), halfHeight = std::max(height / 2, 1);
    const int stepX = width > 1 ? 1 : 0, stepY = height > 1 ? 1 : 0;
    const int count = (stepX + 1) * (stepY + 1);
    out->resize(static_cast<size_t>(halfWidth) * halfHeight * 4);
    const size_t rowBytes = static_cast<size_t>(halfWidth) * 4;
    for (int y = 0; y < halfHeight; ++y) {
        const BYTE* top = source + static_cast<size_t>(2 * y) * sourcePitch;
        const BYTE* bottom = top + stepY * sourcePitch;
        BYTE* row = out->data() + static_cast<size_t>(y) * rowBytes;
        if (count == 4) {
            for (size_t i = 0; i < rowBytes; ++i) {
                const size_t at = (i / 4) * 8 + i % 4;
                row[i] = static_cast<BYTE>(
                    (top[at] + top[at + 4] + bottom[at] + bottom[at + 4] + 2) / 4);
            }
            continue;
        }
        for (size_t i = 0; i < rowBytes; ++i) {
            const size_t at = (i / 4) * 4 * (stepX + 1) + i % 4;
            int sum = top[at] + (stepX ? top[at + 4] : 0);
            if (stepY) sum += bottom[at] + (stepX ? bottom[at + 4] : 0);
            row[i] = static_cast<BYTE>((sum + count / 2) / count);
        }
    }
}

bool HasAlpha(SDL_Surface* surface) {
    Uint32 key = 0;
    return SDL_ISPIXELFORMAT_ALPHA(surface->format->format) ||
           SDL_GetColorKey(surface, &key) == 0;
}

}  // namespace

HRESULT D3DXCreateTexture(LPDIRECT3DDEVICE9 device, UINT width, UINT height, UINT mipLevels,
                          DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          LPDIRECT3DTEXTURE9* texture) {
    if (!device || !texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    // D3DX's defaults: 256 for a size not given, a full chain for levels not given.
    if (width == 0 || width == D3DX_DEFAULT) width = 256;
    if (height == 0 || height == D3DX_DEFAULT) height = 256;
    if (mipLevels == D3DX_DEFAULT) mipLevels = 0;
    if (format == D3DFMT_UNKNOWN) format = D3DFMT_A8R8G8B8;
    return device->CreateTexture(width, height, mipLevels, usage, format, pool, texture, nullptr);
}

HRESULT D3DXCreateTextureFromFileA(LPDIRECT3DDEVICE9 device, LPCSTR fileName,
                                   LPDIRECT3DTEXTURE9* texture) {
    if (!device || !fileName || !texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (FILE* probe = std::fopen(fileName, "rb")) {
        std::fclose(probe);
    } else {
        PlatformSetFailure("%s", std::strerror(errno));
        return D3DXERR_INVALIDDATA;
    }
    SDL_Surface* loaded = IMG_Load(fileName);
    if (!loaded) {
        PlatformSetFailure("not a readable image (%s)", IMG_GetError());
        return D3DXERR_INVALIDDATA;
    }
    bool alpha = HasAlpha(loaded);
    // ARGB8888 lies in memory as B, G, R, A bytes: the platform's A8R8G8B8.
    SDL_Surface* pixels = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    if (!pixels) {
        PlatformSetFailure("the image cannot be converted (%s)", SDL_GetError());
        return D3DXERR_INVALIDDATA;
    }
    UINT width = NextPowerOfTwo(static_cast<UINT>(pixels->w));
    UINT height = NextPowerOfTwo(static_cast<UINT>(pixels->h));
    IDirect3DTexture9* created = nullptr;
    HRESULT hr = device->CreateTexture(width, height, 0, 0,
                                       alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8,
                                       D3DPOOL_MANAGED, &created, nullptr);
    if (FAILED(hr)) {
        SDL_FreeSurface(pixels);
        PlatformSetFailure("no texture for it (%s)", PlatformLastFailure());
        return hr;
    }
    SDL_LockSurface(pixels);
    const BYTE* rows = static_cast<const BYTE*>(pixels->pixels);
    // Level 0 goes up straight from the converted image when no resampling is needed.
    std::vector<BYTE> resampled, level, next;
    const BYTE* top = rows;
    size_t topPitch = static_cast<size_t>(pixels->pitch);
    if (width != static_cast<UINT>(pixels->w) || height != static_cast<UINT>(pixels->h)) {
        resampled = Resample(rows, pixels->pitch, pixels->w, pixels->h, static_cast<int>(width),
                             static_cast<int>(height));
        top = resampled.data();
        topPitch = static_cast<size_t>(width) * 4;
    }
    PlatformWriteTextureLevel(created, 0, top, topPitch);
    // D3DX's default mip filter, the box, from each level to the next; GL's own generation
    // leaves the filter to the driver.
    int levelWidth = static_cast<int>(width), levelHeight = static_cast<int>(height);
    for (UINT index = 1; index < created->GetLevelCount(); ++index) {
        HalveBox(top, topPitch, levelWidth, levelHeight, &next);
        level.swap(next);
        top = level.data();
        levelWidth = std::max(levelWidth / 2, 1);
        levelHeight = std::max(levelHeight / 2, 1);
        topPitch = static_cast<size_t>(levelWidth) * 4;
        PlatformWriteTextureLevel(created, index, top, topPitch);
    }
    SDL_UnlockSurface(pixels);
    SDL_FreeSurface(pixels);
    *texture = created;
    return D3D_OK;
}
