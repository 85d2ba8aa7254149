// D3DX texture creation: empty textures and textures read from image files (decoded in the
// decoder's worker by decode/image.cpp).
//
// A file becomes a texture as the platform's defaults make it: the size rounded up to powers of
// two (the image resampled to it), a full mip chain of 2x2 box means, A8R8G8B8 when
// the image has alpha and X8R8G8B8 when it has none, in the managed pool. Row 0 of the file is
// row 0 of the texture, so texture coordinate (0, 0) is the image's top-left corner.
//
// The file is decoded by the guard's worker (decode/client.h) after its header passed the checks
// of decode/checks.h; the program gets the pixels as packed rows of R, G, B, A bytes, the order
// GL's storage keeps, so that they go up as a plain copy. The texture's levels are written from
// them later, while the next file decodes or before the texture is first used
// (PlatformQueueUpload), so the GL work of one file overlaps the decode of the next.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/d3d9/seam.h"
#include "platform/d3dx9/d3dx9.h"
#include "platform/decode/client.h"
#include "platform/decode/checks.h"
#include "platform/decode/records.h"
#include "platform/d3dx9/texture.h"
#include "platform/failure/failure.h"

namespace {

UINT NextPowerOfTwo(UINT size) {
    UINT power = 1;
    while (power < size) power <<= 1;
    return power;
}

// Bilinear resampling of rows of 4-byte texels to width x height, texel centres aligned, edges clamped.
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

// The 2x2 means of one pair of rows: `texels` texels of row from twice as many of top and of
// bottom. It runs over megabytes a level at start-up, so x86-64 takes four texels a step in
// SSE2 (16-bit sums, exact), and the rest goes texel by texel.
void HalveRowPair(const BYTE* top, const BYTE* bottom, BYTE* row, size_t texels) {
    size_t x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
    for (; x + 4 <= texels; x += 4) {
        const __m128i top0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + 8 * x));
        const __m128i top1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + 8 * x + 16));
        const __m128i bottom0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + 8 * x));
        const __m128i bottom1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + 8 * x + 16));
        // Column sums of the two rows, one 64-bit half per source texel: texels 0-1, 2-3, 4-5, 6-7.
        const __m128i s01 = _mm_add_epi16(_mm_unpacklo_epi8(top0, zero), _mm_unpacklo_epi8(bottom0, zero));
        const __m128i s23 = _mm_add_epi16(_mm_unpackhi_epi8(top0, zero), _mm_unpackhi_epi8(bottom0, zero));
        const __m128i s45 = _mm_add_epi16(_mm_unpacklo_epi8(top1, zero), _mm_unpacklo_epi8(bottom1, zero));
        const __m128i s67 = _mm_add_epi16(_mm_unpackhi_epi8(top1, zero), _mm_unpackhi_epi8(bottom1, zero));
        // Left column plus right column of each block: result texels 0-1, then 2-3.
        __m128i r01 = _mm_add_epi16(_mm_unpacklo_epi64(s01, s23), _mm_unpackhi_epi64(s01, s23));
        __m128i r23 = _mm_add_epi16(_mm_unpacklo_epi64(s45, s67), _mm_unpackhi_epi64(s45, s67));
        r01 = _mm_srli_epi16(_mm_add_epi16(r01, two), 2);
        r23 = _mm_srli_epi16(_mm_add_epi16(r23, two), 2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 4 * x), _mm_packus_epi16(r01, r23));
    }
#endif
    for (; x < texels; ++x) {
        const BYTE* t = top + 8 * x;
        const BYTE* b = bottom + 8 * x;
        for (int c = 0; c < 4; ++c)
            row[4 * x + c] = static_cast<BYTE>((t[c] + t[c + 4] + b[c] + b[c + 4] + 2) >> 2);
    }
}

// The bytes of levels 1 to levels - 1 of a width x height texture, 4 bytes a texel.
size_t ChainBytes(UINT width, UINT height, UINT levels) {
    size_t bytes = 0;
    for (UINT level = 1; level < levels; ++level) {
        width = std::max(width / 2, 1u);
        height = std::max(height / 2, 1u);
        bytes += size_t(width) * height * 4;
    }
    return bytes;
}

}  // namespace

void HalveBox(const BYTE* source, size_t sourcePitch, int width, int height, BYTE* out) {
    const int halfWidth = std::max(width / 2, 1), halfHeight = std::max(height / 2, 1);
    const size_t rowBytes = static_cast<size_t>(halfWidth) * 4;
    if (width > 1 && height > 1) {
        for (int y = 0; y < halfHeight; ++y) {
            const BYTE* top = source + static_cast<size_t>(2 * y) * sourcePitch;
            HalveRowPair(top, top + sourcePitch, out + static_cast<size_t>(y) * rowBytes,
                         static_cast<size_t>(halfWidth));
        }
        return;
    }
    // A side down to one texel: pairs along the other side, or the lone texel of a 1x1 level.
    const int count = width > 1 || height > 1 ? 2 : 1;
    const size_t pair = width > 1 ? 4 : sourcePitch;  // from a block's first texel to its second
    const size_t stride = width > 1 ? 8 : 2 * sourcePitch;
    const int texels = halfWidth * halfHeight;
    for (int i = 0; i < texels; ++i) {
        const BYTE* texel = source + static_cast<size_t>(i) * stride;
        for (int c = 0; c < 4; ++c) {
            const int sum = texel[c] + (count == 2 ? texel[pair + c] : 0);
            out[4 * static_cast<size_t>(i) + c] = static_cast<BYTE>((sum + count / 2) / count);
        }
    }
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
    PlatformImageHead head = {};
    if (size < sizeof head) return false;
    std::memcpy(&head, data, sizeof head);
    return head.width > 0 && head.height > 0 && head.width <= largestTexture &&
           head.height <= largestTexture && size - sizeof head == size_t(head.width) * head.height * 4;
}

namespace {

// A file's decoded rows, kept until its texture's levels are written.
struct FileRows {
    PlatformDecoded decoded;
    PlatformImageHead head;
};

// Writes every level of a texture read from a file: level 0 from the rows (resampled to the
// texture's size where that differs), each level below the box filter of the one above.
void FillFromFile(PlatformTextureImpl* image, UINT width, UINT height, UINT levels, void* data) {
    const FileRows& file = *static_cast<FileRows*>(data);
    const int sourceWidth = static_cast<int>(file.head.width);
    const int sourceHeight = static_cast<int>(file.head.height);
    const BYTE* rows = file.decoded.data + sizeof file.head;
    // Level 0 goes up straight from the decoded rows when no resampling is needed.
    std::vector<BYTE> resampled;
    const BYTE* top = rows;
    size_t topPitch = static_cast<size_t>(sourceWidth) * 4;
    if (width != file.head.width || height != file.head.height) {
        resampled = Resample(rows, sourceWidth * 4, sourceWidth, sourceHeight,
                             static_cast<int>(width), static_cast<int>(height));
        top = resampled.data();
        topPitch = static_cast<size_t>(width) * 4;
    }
    PlatformWriteImageLevel(image, 0, top, topPitch, kTexelsRgba);
    // D3DX's default mip filter, the box, from each level to the next; GL's own generation
    // leaves the filter to the driver. The levels below 0 lie one after another in one buffer,
    // left unfilled until made.
    int levelWidth = static_cast<int>(width), levelHeight = static_cast<int>(height);
    std::unique_ptr<BYTE[]> chain(new BYTE[ChainBytes(width, height, levels)]);
    BYTE* next = chain.get();
    for (UINT index = 1; index < levels; ++index) {
        HalveBox(top, topPitch, levelWidth, levelHeight, next);
        top = next;
        levelWidth = std::max(levelWidth / 2, 1);
        levelHeight = std::max(levelHeight / 2, 1);
        topPitch = static_cast<size_t>(levelWidth) * 4;
        next += topPitch * levelHeight;
        PlatformWriteImageLevel(image, index, top, topPitch, kTexelsRgba);
    }
}

void DropFileRows(void* data) {
    FileRows* file = static_cast<FileRows*>(data);
    PlatformReleaseDecoded(&file->decoded);
    delete file;
}

}  // namespace

HRESULT D3DXCreateTextureFromFileA(LPDIRECT3DDEVICE9 device, LPCSTR fileName,
                                   LPDIRECT3DTEXTURE9* texture) {
    if (!device || !fileName || !texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    PlatformDecodeRequest request;
    request.kind = kDecodeImage;
    request.largestTexture = PlatformLargestTextureSize();
    PlatformDecoded decoded;
    if (!PlatformDecodeFile(fileName, request, &decoded)) return D3DXERR_INVALIDDATA;
    PlatformImageHead head = {};
    if (!PlatformImageRecordValid(decoded.data, decoded.size, request.largestTexture)) {
        PlatformReleaseDecoded(&decoded);
        PlatformSetFailure("the decoder's record of the image is not valid");
        return D3DXERR_INVALIDDATA;
    }
    std::memcpy(&head, decoded.data, sizeof head);
    UINT width = NextPowerOfTwo(head.width);
    UINT height = NextPowerOfTwo(head.height);
    IDirect3DTexture9* created = nullptr;
    HRESULT hr = PlatformCreateFileTexture(device, width, height,
                                           head.alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8,
                                           &created);
    if (FAILED(hr)) {
        PlatformReleaseDecoded(&decoded);
        PlatformSetFailure("no texture for it (%s)", PlatformLastFailure());
        return hr;
    }
    // The levels go up while the next file decodes (whatever it is: the decoder's wait runs the
    // queue), or when the texture is first used.
    PlatformQueueUpload(created->impl, FillFromFile, DropFileRows, new FileRows{decoded, head});
    platformWhileDecoding = PlatformCompleteUploads;
    *texture = created;
    return D3D_OK;
}
