// D3DX texture creation: empty textures and textures read from image files over SDL2_image.
//
// A file becomes a texture as the platform's defaults make it: the size rounded up to powers of
// two (the image resampled to it), a full mip chain of 2x2 box means, A8R8G8B8 when
// the image has alpha and X8R8G8B8 when it has none, in the managed pool. Row 0 of the file is
// row 0 of the texture, so texture coordinate (0, 0) is the image's top-left corner.
//
// The file is decoded by the guard's worker (d3dx9_guard.h) after its header passed the checks
// of d3dx9_headers.h; the program gets the pixels as packed A8R8G8B8 rows.
#include <SDL.h>
#include <SDL_image.h>
#include <jpeglib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/d3d9_internal.h"
#include "platform/d3dx9.h"
#include "platform/d3dx9_guard.h"
#include "platform/d3dx9_headers.h"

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

// What the worker hands back: this head, then height rows of width A8R8G8B8 texels.
struct ImageHead {
    uint32_t width, height, alpha, reserved;
};

// libjpeg's errors and its warnings both end the decode: a warning means damaged data that the
// library would otherwise guess around (grey blocks, a made-up end), and such a file is refused,
// as the platform refuses it.
struct JpegErrors {
    jpeg_error_mgr manager;
    jmp_buf exit;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void JpegFail(j_common_ptr info) {
    JpegErrors* errors = reinterpret_cast<JpegErrors*>(info->err);
    info->err->format_message(info, errors->message);
    longjmp(errors->exit, 1);
}

void JpegMessage(j_common_ptr info, int level) {
    if (level < 0) JpegFail(info);
}

enum JpegResult { kJpegDecoded, kJpegRefused, kJpegFourComponents };

// Decodes a JPEG of one or three components into A8R8G8B8 rows appended to *out. Four-component
// (CMYK) files are left to SDL2_image, which converts them.
JpegResult DecodeJpeg(const uint8_t* bytes, size_t size, const PlatformImageHeader& header,
                      PlatformDecodeOutput* out, std::string* why) {
    jpeg_decompress_struct info;
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JpegFail;
    errors.manager.emit_message = JpegMessage;
    jpeg_create_decompress(&info);
    if (setjmp(errors.exit)) {
        jpeg_destroy_decompress(&info);
        *why = std::string("the JPEG file is damaged (") + errors.message + ")";
        return kJpegRefused;
    }
    jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    if (info.num_components == 4) {
        jpeg_destroy_decompress(&info);
        return kJpegFourComponents;
    }
    info.out_color_space = JCS_EXT_BGRA;  // B, G, R, 255: the platform's X8R8G8B8 in memory
    jpeg_start_decompress(&info);
    if (info.output_width != header.width || info.output_height != header.height ||
        info.output_components != 4)
        JpegFail(reinterpret_cast<j_common_ptr>(&info));
    const size_t start = out->size(), rowBytes = size_t(header.width) * 4;
    out->resize(start + rowBytes * header.height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(out->data() + start + info.output_scanline * rowBytes);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return kJpegDecoded;
}

// The largest texture side of the current GL context.
UINT LargestTexture() {
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    return largest > 0 ? static_cast<UINT>(largest) : 2048u;
}

}  // namespace

bool PlatformDecodeImageBytes(const uint8_t* bytes, size_t size,
                              const PlatformDecodeRequest& request, PlatformDecodeOutput* out,
                              std::string* why) {
    PlatformImageHeader header;
    if (!PlatformCheckImage(bytes, size, request.largestTexture, kDecodedBytesLimit, &header, why))
        return false;
    if (header.format == kImageJpeg) {
        ImageHead head = {header.width, header.height, 0, 0};
        out->append(reinterpret_cast<const char*>(&head), sizeof head);
        JpegResult result = DecodeJpeg(bytes, size, header, out, why);
        if (result != kJpegFourComponents) return result == kJpegDecoded;
        out->clear();
    }
    SDL_RWops* source = SDL_RWFromConstMem(bytes, static_cast<int>(size));
    if (!source) {
        *why = std::string("the image cannot be read (") + SDL_GetError() + ")";
        return false;
    }
    // The decoder of the format the header showed, whatever the file's name says.
    SDL_Surface* loaded = header.format == kImagePng    ? IMG_LoadPNG_RW(source)
                          : header.format == kImageJpeg ? IMG_LoadJPG_RW(source)
                                                        : SDL_LoadBMP_RW(source, 0);
    SDL_RWclose(source);
    if (!loaded) {
        *why = std::string("not a readable image (") + IMG_GetError() + ")";
        return false;
    }
    if (static_cast<uint32_t>(loaded->w) != header.width ||
        static_cast<uint32_t>(loaded->h) != header.height) {
        SDL_FreeSurface(loaded);
        *why = "the image is damaged (it decodes to another size than its header says)";
        return false;
    }
    bool alpha = HasAlpha(loaded);
    // ARGB8888 lies in memory as B, G, R, A bytes: the platform's A8R8G8B8.
    SDL_Surface* pixels = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    if (!pixels) {
        *why = std::string("the image cannot be converted (") + SDL_GetError() + ")";
        return false;
    }
    ImageHead head = {header.width, header.height, alpha ? 1u : 0u, 0};
    size_t rowBytes = size_t(header.width) * 4;
    out->reserve(sizeof head + rowBytes * header.height);
    out->append(reinterpret_cast<const char*>(&head), sizeof head);
    SDL_LockSurface(pixels);
    for (uint32_t y = 0; y < header.height; ++y)
        out->append(static_cast<const char*>(pixels->pixels) + size_t(y) * pixels->pitch, rowBytes);
    SDL_UnlockSurface(pixels);
    SDL_FreeSurface(pixels);
    return true;
}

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

bool PlatformImageRecordValid(const uint8_t* data, size_t size, uint32_t largestTexture) {
    ImageHead head = {};
    if (size < sizeof head) return false;
    std::memcpy(&head, data, sizeof head);
    return head.width > 0 && head.height > 0 && head.width <= largestTexture &&
           head.height <= largestTexture && size - sizeof head == size_t(head.width) * head.height * 4;
}

HRESULT D3DXCreateTextureFromFileA(LPDIRECT3DDEVICE9 device, LPCSTR fileName,
                                   LPDIRECT3DTEXTURE9* texture) {
    if (!device || !fileName || !texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    PlatformDecodeRequest request;
    request.kind = kDecodeImage;
    request.largestTexture = LargestTexture();
    PlatformDecoded decoded;
    if (!PlatformDecodeFile(fileName, request, &decoded)) return D3DXERR_INVALIDDATA;
    ImageHead head = {};
    if (!PlatformImageRecordValid(decoded.data, decoded.size, request.largestTexture)) {
        PlatformReleaseDecoded(&decoded);
        PlatformSetFailure("the decoder's record of the image is not valid");
        return D3DXERR_INVALIDDATA;
    }
    std::memcpy(&head, decoded.data, sizeof head);
    const int sourceWidth = static_cast<int>(head.width), sourceHeight = static_cast<int>(head.height);
    const BYTE* rows = decoded.data + sizeof head;
    UINT width = NextPowerOfTwo(head.width);
    UINT height = NextPowerOfTwo(head.height);
    IDirect3DTexture9* created = nullptr;
    HRESULT hr = device->CreateTexture(width, height, 0, 0,
                                       head.alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8,
                                       D3DPOOL_MANAGED, &created, nullptr);
    if (FAILED(hr)) {
        PlatformReleaseDecoded(&decoded);
        PlatformSetFailure("no texture for it (%s)", PlatformLastFailure());
        return hr;
    }
    // Level 0 goes up straight from the decoded rows when no resampling is needed.
    std::vector<BYTE> resampled, level, next;
    const BYTE* top = rows;
    size_t topPitch = static_cast<size_t>(sourceWidth) * 4;
    if (width != head.width || height != head.height) {
        resampled = Resample(rows, sourceWidth * 4, sourceWidth, sourceHeight,
                             static_cast<int>(width), static_cast<int>(height));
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
    PlatformReleaseDecoded(&decoded);
    *texture = created;
    return D3D_OK;
}
