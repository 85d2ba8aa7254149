// The image decoder of the worker: PNGs of the common kinds are decoded by libpng straight into
// the record, every other kind by SDL2_image; each record is byte for byte what SDL2_image, a
// decoder of its own, makes of the same file. Damage behind valid checksums is refused with one
// line of reason. JPEGs of every colour space come out as the colours they hold, or not at all.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/decode/client.h"
#include "platform/decode/worker.h"

namespace {

/*
=================
PNG files made here

PNG files of each kind written by the test, decoded as the image path decodes them.
=================
*/

struct PngCase {
    const char* name;
    int width, height;
    int kind;       // PNG_COLOR_TYPE_*
    int depth;      // bits a sample
    bool interlaced;
    int filters;    // PNG_FILTER_* mask the writer may choose from
    bool gamma, srgb, transparent;  // gAMA, sRGB and tRNS chunks
};

int Channels(int kind) {
    switch (kind) {
        case PNG_COLOR_TYPE_GRAY: case PNG_COLOR_TYPE_PALETTE: return 1;
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB: return 3;
        default: return 4;
    }
}

void Append(png_structp png, png_bytep data, size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}

void NoFlush(png_structp) {}

// A PNG of random samples (random alpha too, 0 and 255 among them) of the case's kind and chunks;
// the rows' bytes, as written, into *samples when given.
std::string MakePng(const PngCase& c, uint32_t seed, std::vector<png_byte>* samples = nullptr) {
    std::string file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << c.name << ": libpng could not write it";
        return std::string();
    }
    png_set_write_fn(png, &file, Append, NoFlush);
    png_set_IHDR(png, info, c.width, c.height, c.depth, c.kind,
                 c.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, c.filters);
    std::mt19937 random(seed);
    if (c.kind == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[16];
        for (png_color& colour : palette)
            colour = {static_cast<png_byte>(random()), static_cast<png_byte>(random()),
                      static_cast<png_byte>(random())};
        png_set_PLTE(png, info, palette, 16);
    }
    if (c.gamma) png_set_gAMA(png, info, 1.0 / 2.2);
    if (c.srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    if (c.transparent) {
        png_color_16 colour = {0, 7, 7, 7, 7};
        png_byte alphas[2] = {0, 128};
        const bool palette = c.kind == PNG_COLOR_TYPE_PALETTE;
        png_set_tRNS(png, info, palette ? alphas : nullptr, palette ? 2 : 0, &colour);
    }
    png_write_info(png, info);
    const size_t rowBytes = (size_t(c.width) * Channels(c.kind) * c.depth + 7) / 8;
    std::vector<png_byte> image(rowBytes * c.height);
    for (png_byte& sample : image) {
        unsigned value = random() % 260;  // a few more of the extremes
        sample = value >= 258 ? 255 : value >= 256 ? 0 : static_cast<png_byte>(value);
        if (c.kind == PNG_COLOR_TYPE_PALETTE) sample &= 15;
    }
    // Some runs of 7, the transparent colour, so tRNS has texels to act on.
    if (c.depth == 16) {
        for (size_t at = 0; at + 12 < image.size(); at += 74)
            for (size_t k = 0; k < 12; k += 2) image[at + k] = 0, image[at + k + 1] = 7;
    } else {
        for (size_t at = 0; at + 6 < image.size(); at += 37) std::fill_n(&image[at], 6, 7);
    }
    if (samples) *samples = image;
    std::vector<png_bytep> rows(c.height);
    for (int y = 0; y < c.height; ++y) rows[y] = &image[y * rowBytes];
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return file;
}

// The record SDL2_image makes of the file, the way the worker makes it of every other kind: head
// (width, height, alpha, 0), then the rows of R, G, B, A bytes.
std::string SdlRecord(const std::string& file) {
    SDL_RWops* source = SDL_RWFromConstMem(file.data(), static_cast<int>(file.size()));
    SDL_Surface* loaded = source ? IMG_LoadPNG_RW(source) : nullptr;
    if (source) SDL_RWclose(source);
    if (!loaded) return std::string();
    Uint32 key = 0;
    const bool alpha = SDL_ISPIXELFORMAT_ALPHA(loaded->format->format) ||
                       SDL_GetColorKey(loaded, &key) == 0;
    SDL_Surface* pixels = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    if (!pixels) return std::string();
    const uint32_t head[4] = {static_cast<uint32_t>(pixels->w), static_cast<uint32_t>(pixels->h),
                              alpha ? 1u : 0u, 0};
    std::string record(reinterpret_cast<const char*>(head), sizeof head);
    SDL_LockSurface(pixels);
    for (int y = 0; y < pixels->h; ++y)
        record.append(static_cast<const char*>(pixels->pixels) + size_t(y) * pixels->pitch,
                      size_t(pixels->w) * 4);
    SDL_UnlockSurface(pixels);
    SDL_FreeSurface(pixels);
    return record;
}

// The decoder's record of the file, copied out of the decoder's own output.
bool Decode(const std::string& file, std::string* record, std::string* why) {
    PlatformDecodeRequest request;
    request.kind = kDecodeImage;
    request.largestTexture = 16384;
    PlatformDecodeOutput out;
    const bool decoded = PlatformDecodeImageBytes(reinterpret_cast<const uint8_t*>(file.data()),
                                                  file.size(), request, &out, why);
    record->assign(out.data(), out.size());
    return decoded;
}

constexpr int kAll = PNG_ALL_FILTERS;
constexpr int kRgb = PNG_COLOR_TYPE_RGB, kRgba = PNG_COLOR_TYPE_RGB_ALPHA;

const PngCase kPngs[] = {
    // The kinds libpng decodes here: sizes odd and thin, each filter, interlaced, colour chunks.
    {"rgb 1x1", 1, 1, kRgb, 8, false, kAll, false, false, false},
    {"rgba 1x1", 1, 1, kRgba, 8, false, kAll, false, false, false},
    {"rgb 3x5", 3, 5, kRgb, 8, false, kAll, false, false, false},
    {"rgba 3x5", 3, 5, kRgba, 8, false, kAll, false, false, false},
    {"rgb 1x300", 1, 300, kRgb, 8, false, kAll, false, false, false},
    {"rgba 300x1", 300, 1, kRgba, 8, false, kAll, false, false, false},
    {"rgb 67x33 none", 67, 33, kRgb, 8, false, PNG_FILTER_NONE, false, false, false},
    {"rgb 67x33 sub", 67, 33, kRgb, 8, false, PNG_FILTER_SUB, false, false, false},
    {"rgb 67x33 up", 67, 33, kRgb, 8, false, PNG_FILTER_UP, false, false, false},
    {"rgb 67x33 average", 67, 33, kRgb, 8, false, PNG_FILTER_AVG, false, false, false},
    {"rgb 67x33 paeth", 67, 33, kRgb, 8, false, PNG_FILTER_PAETH, false, false, false},
    {"rgba 67x33 sub", 67, 33, kRgba, 8, false, PNG_FILTER_SUB, false, false, false},
    {"rgba 67x33 average", 67, 33, kRgba, 8, false, PNG_FILTER_AVG, false, false, false},
    {"rgba 67x33 paeth", 67, 33, kRgba, 8, false, PNG_FILTER_PAETH, false, false, false},
    {"rgb 1x1 interlaced", 1, 1, kRgb, 8, true, kAll, false, false, false},
    {"rgba 3x5 interlaced", 3, 5, kRgba, 8, true, kAll, false, false, false},
    {"rgb 7x9 interlaced", 7, 9, kRgb, 8, true, kAll, false, false, false},
    {"rgba 1x300 interlaced", 1, 300, kRgba, 8, true, kAll, false, false, false},
    {"rgb 129x65 interlaced", 129, 65, kRgb, 8, true, kAll, false, false, false},
    {"rgb gAMA", 16, 8, kRgb, 8, false, kAll, true, false, false},
    {"rgba gAMA", 16, 8, kRgba, 8, false, kAll, true, false, false},
    {"rgb sRGB", 16, 8, kRgb, 8, false, kAll, false, true, false},
    {"rgba gAMA and sRGB interlaced", 16, 8, kRgba, 8, true, kAll, true, true, false},
    {"rgb 256x128", 256, 128, kRgb, 8, false, kAll, false, false, false},
    // The kinds libpng widens, as SDL2_image does.
    {"rgb tRNS", 16, 8, kRgb, 8, false, kAll, false, false, true},
    {"rgb 16-bit", 5, 3, kRgb, 16, false, kAll, false, false, false},
    {"rgba 16-bit interlaced", 5, 3, kRgba, 16, true, kAll, false, false, false},
    {"palette", 9, 4, PNG_COLOR_TYPE_PALETTE, 8, false, kAll, false, false, false},
    {"palette tRNS", 9, 4, PNG_COLOR_TYPE_PALETTE, 8, false, kAll, false, false, true},
    {"palette 4-bit", 9, 4, PNG_COLOR_TYPE_PALETTE, 4, false, kAll, false, false, false},
    {"grey", 9, 4, PNG_COLOR_TYPE_GRAY, 8, false, kAll, false, false, false},
    {"grey 2-bit", 9, 4, PNG_COLOR_TYPE_GRAY, 2, false, kAll, false, false, false},
    {"grey and alpha", 9, 4, PNG_COLOR_TYPE_GRAY_ALPHA, 8, true, kAll, false, false, false},
};

TEST(PngDecode, EveryKindGivesTheRecordTheSdlPathGave) {
    uint32_t seed = 1;
    for (const PngCase& c : kPngs) {
        SCOPED_TRACE(c.name);
        const std::string file = MakePng(c, seed++);
        ASSERT_FALSE(file.empty());
        const std::string expected = SdlRecord(file);
        ASSERT_EQ(expected.size(), 16 + size_t(c.width) * c.height * 4) << IMG_GetError();
        std::string record, why;
        ASSERT_TRUE(Decode(file, &record, &why)) << why;
        ASSERT_EQ(record.size(), expected.size());
        EXPECT_EQ(record.substr(0, 16), expected.substr(0, 16)) << "the head differs";
        EXPECT_TRUE(record == expected) << "the texels differ";
    }
}

// A transparent colour (tRNS) of grey or RGB makes exactly its texels alpha 0, whatever the
// depth; the colours stay the file's (the high byte of 16-bit samples, grey on each channel).
// SDL2_image gets these wrong: grey with a transparent colour comes out in other colours,
// 16-bit RGB without its transparency.
TEST(PngDecode, ATransparentColourIsAlphaZeroOnExactlyItsTexels) {
    const PngCase cases[] = {
        {"grey tRNS", 9, 4, PNG_COLOR_TYPE_GRAY, 8, false, kAll, false, false, true},
        {"grey 16-bit tRNS", 9, 4, PNG_COLOR_TYPE_GRAY, 16, false, kAll, false, false, true},
        {"rgb tRNS", 16, 8, kRgb, 8, false, kAll, false, false, true},
        {"rgb 16-bit tRNS interlaced", 16, 8, kRgb, 16, true, kAll, false, false, true},
    };
    for (const PngCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<png_byte> samples;
        const std::string file = MakePng(c, 5, &samples);
        std::string record, why;
        ASSERT_TRUE(Decode(file, &record, &why)) << why;
        ASSERT_EQ(record.size(), 16 + size_t(c.width) * c.height * 4);
        EXPECT_EQ(record[8], 1) << "the head says no alpha";
        const int channels = Channels(c.kind), bytes = c.depth / 8;
        int transparent = 0;
        for (int i = 0; i < c.width * c.height; ++i) {
            bool key = true;
            uint8_t expected[4];
            for (int k = 0; k < channels; ++k) {
                const png_byte* sample = &samples[(size_t(i) * channels + k) * bytes];
                const unsigned value = bytes == 2 ? (sample[0] << 8) | sample[1] : sample[0];
                key = key && value == 7;
                expected[k] = sample[0];
            }
            if (channels == 1) expected[1] = expected[2] = expected[0];
            expected[3] = key ? 0 : 255;
            transparent += key;
            ASSERT_EQ(std::memcmp(record.data() + 16 + i * 4, expected, 4), 0) << "texel " << i;
        }
        EXPECT_GT(transparent, 0) << "the case has no texel of the transparent colour";
    }
}

// The 32-bit checksum PNG chunks carry (the one of zlib), for damage the header checks let by.
uint32_t ChunkCrc(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

uint32_t BigEndian(const std::string& bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
           uint32_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
}

// The file with its first IDAT chunk's data changed by `damage`, length and checksum made right.
std::string WithIdat(const std::string& file, void (*damage)(std::string* data)) {
    size_t at = 8;
    while (at + 8 <= file.size() && file.compare(at + 4, 4, "IDAT") != 0) at += 12 + BigEndian(file, at);
    if (at + 8 > file.size()) return std::string();
    const size_t length = BigEndian(file, at);
    std::string data = file.substr(at + 8, length);
    damage(&data);
    std::string chunk = "IDAT" + data, out = file.substr(0, at);
    const uint32_t crc = ChunkCrc(chunk);
    for (uint32_t word : {uint32_t(data.size()), crc})
        for (int shift = 24; shift >= 0; shift -= 8)
            out += static_cast<char>(word >> shift);
    out.insert(out.size() - 4, chunk);
    return out + file.substr(at + 12 + length);
}

// Damage behind valid checksums is refused with one line of reason; the kinds decoded here give
// libpng's own words.
TEST(PngDecode, DamagedImageDataIsRefusedWithOneLineOfReason) {
    const PngCase rgb = {"rgb", 64, 32, kRgb, 8, false, kAll, false, false, false};
    const PngCase rgba = {"rgba interlaced", 64, 32, kRgba, 8, true, kAll, false, false, false};
    const PngCase grey = {"grey", 64, 32, PNG_COLOR_TYPE_GRAY, 8, false, kAll, false, false, false};
    auto flip = [](std::string* data) { (*data)[data->size() / 2] ^= 0x5A; (*data)[data->size() / 2 + 1] ^= 0x33; };
    auto cut = [](std::string* data) { data->resize(data->size() / 3); };
    auto wrongCheck = [](std::string* data) { (*data)[data->size() - 1] ^= 1; };  // the Adler-32
    const struct {
        const PngCase* png;
        void (*damage)(std::string*);
        const char* reason;
    } cases[] = {
        {&rgb, flip, "the PNG file is damaged ("},
        {&rgba, flip, "the PNG file is damaged ("},
        {&rgb, cut, "the PNG file is damaged ("},
        {&rgba, cut, "the PNG file is damaged ("},
        {&rgb, wrongCheck, "the PNG file is damaged ("},
        {&grey, cut, "the PNG file is damaged ("},
    };
    for (const auto& c : cases) {
        const std::string file = WithIdat(MakePng(*c.png, 7), c.damage);
        ASSERT_FALSE(file.empty());
        std::string record, why;
        SCOPED_TRACE(c.png->name);
        EXPECT_FALSE(Decode(file, &record, &why));
        EXPECT_EQ(why.rfind(c.reason, 0), 0u) << why;
        EXPECT_EQ(why.find('\n'), std::string::npos) << why;
        EXPECT_GT(why.size(), std::strlen(c.reason) + 1) << "a reason without the library's words";
    }
}

// ---- JPEG colour spaces ----------------------------------------------------------------------

// Four flat colours side by side in 16x16 blocks, one chroma block each when subsampled, so that
// the compression's error stays small.
const uint8_t kBlockColours[4][3] = {{200, 30, 40}, {20, 180, 60}, {30, 50, 220}, {240, 240, 230}};

uint8_t GreyOf(const uint8_t* rgb) {
    return static_cast<uint8_t>((rgb[0] * 299 + rgb[1] * 587 + rgb[2] * 114 + 500) / 1000);
}

enum JpegSpace { kYcc, kGrey, kAdobeCmyk, kAdobeYcck, kPlainCmyk, kTwoComponents };

// A 64x16 JPEG of the four blocks, written by libjpeg as the kind's writers store it: Adobe's
// CMYK inverted (255 no ink) with its APP14 marker, plain CMYK as the ink itself without one.
std::string MakeJpeg(JpegSpace space) {
    const int width = 64, height = 16;
    const int components = space == kGrey ? 1 : space == kYcc ? 3 : space == kTwoComponents ? 2 : 4;
    std::vector<uint8_t> image(size_t(width) * height * components);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* rgb = kBlockColours[x / 16];
            uint8_t* t = &image[(size_t(y) * width + x) * components];
            if (components == 4) {
                // The ink that leaves this much of the light: K the least of it, the rest its share.
                const int most = std::max({rgb[0], rgb[1], rgb[2]});
                for (int c = 0; c < 3; ++c) t[c] = static_cast<uint8_t>(255 - (most ? rgb[c] * 255 / most : 0));
                t[3] = static_cast<uint8_t>(255 - most);
                if (space != kPlainCmyk)
                    for (int c = 0; c < 4; ++c) t[c] = static_cast<uint8_t>(255 - t[c]);
            } else if (space == kGrey) {
                t[0] = GreyOf(rgb);
            } else {
                for (int c = 0; c < components; ++c) t[c] = rgb[c];
            }
        }
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &bytes, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = components;
    info.in_color_space = space == kGrey ? JCS_GRAYSCALE : space == kYcc ? JCS_RGB
                          : space == kTwoComponents ? JCS_UNKNOWN : JCS_CMYK;
    jpeg_set_defaults(&info);
    if (space == kAdobeYcck) jpeg_set_colorspace(&info, JCS_YCCK);
    if (space == kPlainCmyk) info.write_Adobe_marker = FALSE;
    jpeg_set_quality(&info, 95, TRUE);
    // No subsampling: the decoder's smooth upsampling would blend the blocks' chroma.
    for (int c = 0; c < info.num_components; ++c)
        info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = &image[size_t(info.next_scanline) * width * components];
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string file(reinterpret_cast<char*>(bytes), size);
    free(bytes);
    return file;
}

// Every colour space a JPEG may hold comes out as its colours, opaque; one that cannot be shown
// is refused with one line, never shown wrong.
TEST(JpegDecode, EveryColourSpaceGivesItsColoursOrIsRefused) {
    const struct {
        const char* what;
        JpegSpace space;
    } cases[] = {
        {"YCbCr", kYcc},
        {"grey", kGrey},
        {"Adobe CMYK, stored inverted", kAdobeCmyk},
        {"Adobe YCCK", kAdobeYcck},
        {"CMYK without Adobe's marker, the ink itself", kPlainCmyk},
        {"two components", kTwoComponents},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string record, why;
        const bool decoded = Decode(MakeJpeg(c.space), &record, &why);
        if (c.space == kTwoComponents) {
            EXPECT_FALSE(decoded);
            EXPECT_NE(why.find("colour components"), std::string::npos) << why;
            EXPECT_EQ(why.find('\n'), std::string::npos) << why;
            continue;
        }
        ASSERT_TRUE(decoded) << why;
        ASSERT_EQ(record.size(), 16u + 64 * 16 * 4);
        uint32_t head[4];
        std::memcpy(head, record.data(), sizeof head);
        EXPECT_EQ(head[0], 64u);
        EXPECT_EQ(head[1], 16u);
        EXPECT_EQ(head[2], 0u) << "a JPEG has no alpha";
        int worst = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 64; ++x) {
                const uint8_t* t = reinterpret_cast<const uint8_t*>(record.data()) + 16 + (y * 64 + x) * 4;
                const uint8_t* rgb = kBlockColours[x / 16];
                for (int k = 0; k < 3; ++k)
                    worst = std::max(worst, std::abs(t[k] - (c.space == kGrey ? GreyOf(rgb) : rgb[k])));
                ASSERT_EQ(t[3], 255) << "at " << x << "," << y;
            }
        EXPECT_LE(worst, 12) << "the largest difference of a channel from the colour written";
    }
}

}  // namespace
