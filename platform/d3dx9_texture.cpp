// D3DX texture creation: empty textures and textures read from image files (libpng for RGB and
// RGBA PNGs, libjpeg for JPEGs, SDL2_image for every other kind).
//
// A file becomes a texture as the platform's defaults make it: the size rounded up to powers of
// two (the image resampled to it), a full mip chain of 2x2 box means, A8R8G8B8 when
// the image has alpha and X8R8G8B8 when it has none, in the managed pool. Row 0 of the file is
// row 0 of the texture, so texture coordinate (0, 0) is the image's top-left corner.
//
// The file is decoded by the guard's worker (d3dx9_guard.h) after its header passed the checks
// of d3dx9_headers.h; the program gets the pixels as packed A8R8G8B8 rows. The texture's levels
// are written from them later, while the next file decodes or before the texture is first used
// (PlatformQueueUpload), so the GL work of one file overlaps the decode of the next.
#include <SDL.h>
#include <SDL_image.h>
#include <jpeglib.h>
#include <png.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/d3d9_internal.h"
#include "platform/d3dx9.h"
#include "platform/d3dx9_guard.h"
#include "platform/d3dx9_headers.h"
#include "platform/d3dx9_texture.h"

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

// libpng's errors end the decode with their message; its warnings (damage it can step over, as
// SDL2_image steps over it) are nobody's, as no terminal is ours to print on.
struct PngErrors {
    jmp_buf exit;
    char message[160];
};

[[noreturn]] void PngFail(png_structp png, png_const_charp message) {
    PngErrors* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
    std::snprintf(errors->message, sizeof errors->message, "%s", message);
    longjmp(errors->exit, 1);
}

void PngWarning(png_structp, png_const_charp) {}

struct PngSource {
    const uint8_t* bytes;
    size_t size, at;
};

void PngRead(png_structp png, png_bytep data, size_t length) {
    PngSource* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (length > source->size - source->at) png_error(png, "it ends inside its image data");
    std::memcpy(data, source->bytes + source->at, length);
    source->at += length;
}

// A PNG's R, G, B (and A) bytes as the platform's B, G, R, A texels; 255 for the alpha of RGB.
void RgbToBgrx(const BYTE* rgb, BYTE* bgrx, size_t texels) {
    for (size_t x = 0; x < texels; ++x, rgb += 3, bgrx += 4) {
        bgrx[0] = rgb[2];
        bgrx[1] = rgb[1];
        bgrx[2] = rgb[0];
        bgrx[3] = 255;
    }
}

void RgbaToBgra(const BYTE* rgba, BYTE* bgra, size_t texels) {
    for (size_t x = 0; x < texels; ++x, rgba += 4, bgra += 4) {
        bgra[0] = rgba[2];
        bgra[1] = rgba[1];
        bgra[2] = rgba[0];
        bgra[3] = rgba[3];
    }
}

enum PngResult { kPngDecoded, kPngRefused, kPngOtherKind };

// Decodes an 8-bit RGB or RGBA PNG (interlaced or not) straight into the record appended to
// *out (head, then A8R8G8B8 rows), with the pixels and alpha flag SDL2_image gives: no gamma or
// colour transforms, 255 as the alpha of RGB. Every other kind (palette, grey, 16-bit, a
// transparent colour) is left to SDL2_image.
PngResult DecodePng(const uint8_t* bytes, size_t size, const PlatformImageHeader& header,
                    PlatformDecodeOutput* out, std::string* why) {
    PngErrors errors;
    PngSource source = {bytes, size, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, PngFail, PngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<png_bytep> rows(header.height);
    std::vector<BYTE> fileRow(size_t(header.width) * 4);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        *why = "the PNG file cannot be read (out of memory)";
        return kPngRefused;
    }
    if (setjmp(errors.exit)) {
        png_destroy_read_struct(&png, &info, nullptr);
        *why = std::string("the PNG file is damaged (") + errors.message + ")";
        return kPngRefused;
    }
    png_set_read_fn(png, &source, PngRead);
    png_read_info(png, info);
    const int kind = png_get_color_type(png, info);
    if (png_get_bit_depth(png, info) != 8 ||
        (kind != PNG_COLOR_TYPE_RGB && kind != PNG_COLOR_TYPE_RGB_ALPHA) ||
        png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return kPngOtherKind;
    }
    if (png_get_image_width(png, info) != header.width || png_get_image_height(png, info) != header.height)
        png_error(png, "its size differs from its header's");
    const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    // Interlaced rows come whole only at the last pass, so libpng reorders their bytes itself;
    // plain rows go through one row of the file's own bytes, reordered here in one pass.
    if (interlaced) {
        png_set_bgr(png);
        if (kind == PNG_COLOR_TYPE_RGB) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        png_set_interlace_handling(png);
    }
    png_read_update_info(png, info);
    const size_t rowBytes = size_t(header.width) * 4;
    const size_t fileRowBytes = size_t(header.width) * (kind == PNG_COLOR_TYPE_RGB ? 3 : 4);
    if (png_get_rowbytes(png, info) != (interlaced ? rowBytes : fileRowBytes))
        png_error(png, "its rows are not of the size of its pixels");
    const ImageHead head = {header.width, header.height, kind == PNG_COLOR_TYPE_RGB_ALPHA ? 1u : 0u, 0};
    out->append(reinterpret_cast<const char*>(&head), sizeof head);
    const size_t start = out->size();
    out->resize(start + rowBytes * header.height);
    if (interlaced) {
        for (uint32_t y = 0; y < header.height; ++y)
            rows[y] = reinterpret_cast<png_bytep>(out->data() + start + y * rowBytes);
        png_read_image(png, rows.data());
    } else {
        for (uint32_t y = 0; y < header.height; ++y) {
            png_read_row(png, fileRow.data(), nullptr);
            BYTE* row = reinterpret_cast<BYTE*>(out->data() + start + y * rowBytes);
            if (kind == PNG_COLOR_TYPE_RGB)
                RgbToBgrx(fileRow.data(), row, header.width);
            else
                RgbaToBgra(fileRow.data(), row, header.width);
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return kPngDecoded;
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

// The largest texture side of the current GL context.
UINT LargestTexture() {
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    return largest > 0 ? static_cast<UINT>(largest) : 2048u;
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
    if (header.format == kImagePng) {
        PngResult result = DecodePng(bytes, size, header, out, why);
        if (result != kPngOtherKind) return result == kPngDecoded;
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

namespace {

// A file's decoded rows, kept until its texture's levels are written.
struct FileRows {
    PlatformDecoded decoded;
    ImageHead head;
};

// Writes every level of a texture read from a file: level 0 from the rows (resampled to the
// texture's size where that differs), each level below the box filter of the one above.
void FillFromFile(PlatformTextureImpl* image, void* data) {
    const FileRows& file = *static_cast<FileRows*>(data);
    const int sourceWidth = static_cast<int>(file.head.width);
    const int sourceHeight = static_cast<int>(file.head.height);
    const BYTE* rows = file.decoded.data + sizeof file.head;
    const UINT width = image->width, height = image->height;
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
    PlatformWriteImageLevel(image, 0, top, topPitch);
    // D3DX's default mip filter, the box, from each level to the next; GL's own generation
    // leaves the filter to the driver. The levels below 0 lie one after another in one buffer,
    // left unfilled until made.
    int levelWidth = static_cast<int>(width), levelHeight = static_cast<int>(height);
    std::unique_ptr<BYTE[]> chain(new BYTE[ChainBytes(width, height, image->levels)]);
    BYTE* next = chain.get();
    for (UINT index = 1; index < image->levels; ++index) {
        HalveBox(top, topPitch, levelWidth, levelHeight, next);
        top = next;
        levelWidth = std::max(levelWidth / 2, 1);
        levelHeight = std::max(levelHeight / 2, 1);
        topPitch = static_cast<size_t>(levelWidth) * 4;
        next += topPitch * levelHeight;
        PlatformWriteImageLevel(image, index, top, topPitch);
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
    // The levels go up while the next file decodes, or when the texture is first used.
    PlatformQueueUpload(created->impl, FillFromFile, DropFileRows, new FileRows{decoded, head});
    *texture = created;
    return D3D_OK;
}
