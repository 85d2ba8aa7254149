// The worker's side of D3DXCreateTextureFromFileA: an image file's bytes into the record of
// decode/records.h, by libpng for every PNG, libjpeg for every JPEG and SDL2 for BMPs. Linked
// only into the decoder process and the tests, never the program.
#include <SDL.h>
#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "platform/decode/checks.h"
#include "platform/decode/limits.h"
#include "platform/decode/records.h"
#include "platform/decode/worker.h"

namespace {

bool HasAlpha(SDL_Surface* surface) {
    Uint32 key = 0;
    return SDL_ISPIXELFORMAT_ALPHA(surface->format->format) ||
           SDL_GetColorKey(surface, &key) == 0;
}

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

// Four-component rows of C, M, Y, K bytes into R, G, B, 255 in place. Adobe's files (the APP14
// marker, which libjpeg reads) store each ink inverted, 255 for none; other files store the
// ink itself.
void CmykToRgb(uint8_t* texels, size_t count, bool inverted) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t* t = texels + i * 4;
        unsigned left[4];  // what each ink leaves of the light, 0 to 255
        for (int c = 0; c < 4; ++c) left[c] = inverted ? t[c] : 255u - t[c];
        for (int c = 0; c < 3; ++c) t[c] = static_cast<uint8_t>((left[c] * left[3] + 127) / 255);
        t[3] = 255;
    }
}

// Decodes a JPEG into R, G, B, A rows appended to *out: grey and YCbCr (or RGB) by libjpeg
// itself, CMYK and YCCK through libjpeg's CMYK, made opaque. Any other kind (two components, say)
// is refused: it would only show as a wrong picture.
bool DecodeJpeg(const uint8_t* bytes, size_t size, const PlatformImageHeader& header,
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
        return false;
    }
    jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    if (info.jpeg_color_space == JCS_UNKNOWN) {
        jpeg_destroy_decompress(&info);
        *why = "the JPEG file's " + std::to_string(info.num_components) +
               " colour components are of no kind that can be shown (grey, YCbCr, RGB, CMYK or YCCK)";
        return false;
    }
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;  // R, G, B, 255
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
    if (cmyk)
        CmykToRgb(reinterpret_cast<uint8_t*>(out->data() + start),
                  size_t(header.width) * header.height, info.saw_Adobe_marker);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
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

// Decodes a PNG of any kind (interlaced or not) straight into the record appended to *out
// (head, then R, G, B, A rows): palettes and grey widened to R, G, B, 16-bit samples cut to their
// high byte, a transparent colour (tRNS) made alpha 0, 255 as the alpha of a kind without any; no
// gamma or colour transforms.
bool DecodePng(const uint8_t* bytes, size_t size, const PlatformImageHeader& header,
               PlatformDecodeOutput* out, std::string* why) {
    PngErrors errors;
    PngSource source = {bytes, size, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, PngFail, PngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<png_bytep> rows(header.height);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        *why = "the PNG file cannot be read (out of memory)";
        return false;
    }
    if (setjmp(errors.exit)) {
        png_destroy_read_struct(&png, &info, nullptr);
        *why = std::string("the PNG file is damaged (") + errors.message + ")";
        return false;
    }
    png_set_read_fn(png, &source, PngRead);
    png_read_info(png, info);
    const int kind = png_get_color_type(png, info);
    const bool alpha = (kind & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    if (png_get_image_width(png, info) != header.width || png_get_image_height(png, info) != header.height)
        png_error(png, "its size differs from its header's");
    // libpng widens every kind to R, G, B, A and gathers an interlaced file's passes, straight
    // into the record's rows.
    png_set_expand(png);  // palette to R, G, B; grey of 1, 2 or 4 bits to 8; tRNS to alpha
    png_set_strip_16(png);
    if (!(kind & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
    if (!alpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t rowBytes = size_t(header.width) * 4;
    if (png_get_rowbytes(png, info) != rowBytes)
        png_error(png, "its rows are not of the size of its pixels");
    const PlatformImageHead head = {header.width, header.height, alpha ? 1u : 0u, 0};
    out->append(reinterpret_cast<const char*>(&head), sizeof head);
    const size_t start = out->size();
    out->resize(start + rowBytes * header.height);
    for (uint32_t y = 0; y < header.height; ++y)
        rows[y] = reinterpret_cast<png_bytep>(out->data() + start + y * rowBytes);
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

bool PlatformDecodeImageBytes(const uint8_t* bytes, size_t size,
                              const PlatformDecodeRequest& request, PlatformDecodeOutput* out,
                              std::string* why) {
    PlatformImageHeader header;
    if (!PlatformCheckImage(bytes, size, request.largestTexture, kDecodedBytesLimit, &header, why))
        return false;
    if (header.format == kImageJpeg) {
        PlatformImageHead head = {header.width, header.height, 0, 0};
        out->append(reinterpret_cast<const char*>(&head), sizeof head);
        return DecodeJpeg(bytes, size, header, out, why);
    }
    if (header.format == kImagePng) return DecodePng(bytes, size, header, out, why);
    SDL_RWops* source = SDL_RWFromConstMem(bytes, static_cast<int>(size));
    if (!source) {
        *why = std::string("the image cannot be read (") + SDL_GetError() + ")";
        return false;
    }
    SDL_Surface* loaded = SDL_LoadBMP_RW(source, 0);
    SDL_RWclose(source);
    if (!loaded) {
        *why = std::string("not a readable image (") + SDL_GetError() + ")";
        return false;
    }
    if (static_cast<uint32_t>(loaded->w) != header.width ||
        static_cast<uint32_t>(loaded->h) != header.height) {
        SDL_FreeSurface(loaded);
        *why = "the image is damaged (it decodes to another size than its header says)";
        return false;
    }
    bool alpha = HasAlpha(loaded);
    SDL_Surface* pixels = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    if (!pixels) {
        *why = std::string("the image cannot be converted (") + SDL_GetError() + ")";
        return false;
    }
    PlatformImageHead head = {header.width, header.height, alpha ? 1u : 0u, 0};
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
