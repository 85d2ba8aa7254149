// Textures read from files (D3DXCreateTextureFromFileA): the platform's sizes, formats and
// pool, rows top first, every format the program reads, damaged files refused with their
// reason, levels queued while the next file decodes drawing and reading as immediate ones; and
// the box filter of the mip chain: each texel of a level is the mean of its 2x2 block of the
// level above (of its pair once a side is one texel), rounded half up, every channel on its
// own, in small cases computed by hand, one of them wide enough for the four-texel steps and
// the texel-by-texel rest of a row.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/d3dx9/texture.h"
#include "tests/support/layer_device_fixture.h"

using namespace layer_scene;

namespace {

struct HalveCase {
    const char* what;
    int width, height, padding;     // padding: bytes past each source row
    std::vector<uint32_t> texels;   // 0xAARRGGBB, rows top first
    std::vector<uint32_t> expected;
};

// Top row B = 10 x, bottom row B = 10 x + 1, G 255, A 0x80: block i holds 20i, 20i + 10,
// 20i + 1 and 20i + 11, whose mean is 20i + 5.5, so 20i + 6.
std::vector<uint32_t> WideRows() {
    std::vector<uint32_t> texels;
    for (int row = 0; row < 2; ++row)
        for (uint32_t x = 0; x < 10; ++x) texels.push_back(0x8000FF00u | (10 * x + row));
    return texels;
}

TEST(HalveBox, EachTexelIsTheRoundedMeanOfItsBlock) {
    const HalveCase cases[] = {
        // B {0, 40, 80, 120} -> 60; G {200, 0, 0, 0} -> 50; R all 255; A {1, 1, 1, 0} -> 1.
        {"one block, each channel its own", 2, 2, 0,
         {0x01FFC800, 0x01FF0028, 0x01FF0050, 0x00FF0078}, {0x01FF323C}},
        // B {0, 0, 1, 1}: 0.5 -> 1; G {0, 0, 0, 1}: 0.25 -> 0; R {254, 254, 255, 255}: 254.5 -> 255.
        {"halves round up, quarters down", 2, 2, 0,
         {0xFFFE0000, 0xFFFE0000, 0xFFFF0001, 0xFFFF0101}, {0xFFFF0001}},
        // The padding bytes (0xEE) are no texels.
        {"rows padded", 2, 2, 12, {0x00000004, 0x00000008, 0x0000000C, 0x00000010}, {0x0000000A}},
        // 3x3: the last row and column are left out of the one block.
        {"odd sides", 3, 3, 0,
         {0x04, 0x08, 0xC8, 0x0C, 0x10, 0xC8, 0xC8, 0xC8, 0xC8}, {0x0000000A}},
        // B {10, 21}: 15.5 -> 16; {0, 255}: 127.5 -> 128.
        {"a row of one texel: pairs along it", 4, 1, 0,
         {0x0000000A, 0x00000015, 0x00000000, 0x000000FF}, {0x00000010, 0x00000080}},
        // R {1, 2}: 1.5 -> 2.
        {"a column of one texel: pairs down it", 1, 2, 8, {0x00010000, 0x00020000}, {0x00020000}},
        {"one texel stays as it is", 1, 1, 0, {0x12345678}, {0x12345678}},
        {"a wide row: four texels a step, then one", 10, 2, 0, WideRows(),
         {0x8000FF06, 0x8000FF1A, 0x8000FF2E, 0x8000FF42, 0x8000FF56}},
    };
    for (const HalveCase& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t pitch = size_t(c.width) * 4 + c.padding;
        std::vector<uint8_t> source(pitch * c.height, 0xEE);
        for (int y = 0; y < c.height; ++y)
            std::memcpy(&source[y * pitch], &c.texels[size_t(y) * c.width], size_t(c.width) * 4);
        // Room for the level and 16 bytes past it, which must stay as they are.
        std::vector<uint32_t> out(c.expected.size() + 4, 0xA5A5A5A5u);
        HalveBox(source.data(), pitch, c.width, c.height, reinterpret_cast<uint8_t*>(out.data()));
        EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.begin() + c.expected.size()), c.expected);
        for (size_t i = c.expected.size(); i < out.size(); ++i)
            EXPECT_EQ(out[i], 0xA5A5A5A5u) << "written past the level";
    }
}

/*
=================
Texture files

Image files through the decoder to textures: sizes, formats, levels and refusals.
=================
*/

class TextureFiles : public Device {
protected:
    void SetUp() override {
        Device::SetUp();
        char pattern[] = "/tmp/layer_textures_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        for (const std::string& file : files) std::remove(file.c_str());
        rmdir(folder.c_str());
        Device::TearDown();
    }
    // Writes a width x height image of the given pixels (0xAARRGGBB, top row first).
    std::string WriteImage(const char* name, int width, int height,
                           const std::vector<uint32_t>& pixels, bool alpha) {
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(
            0, width, height, 32, alpha ? SDL_PIXELFORMAT_ARGB8888 : SDL_PIXELFORMAT_RGB888);
        for (int y = 0; y < height; ++y)
            std::memcpy(static_cast<BYTE*>(surface->pixels) + y * surface->pitch,
                        &pixels[static_cast<size_t>(y) * width], static_cast<size_t>(width) * 4);
        std::string path = folder + "/" + name;
        if (alpha) {
            IMG_SavePNG(surface, path.c_str());
        } else {
            SDL_Surface* rgb = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGB24, 0);
            SDL_SaveBMP(rgb, path.c_str());
            SDL_FreeSurface(rgb);
        }
        SDL_FreeSurface(surface);
        files.push_back(path);
        return path;
    }
    std::string folder;
    std::vector<std::string> files;
};

// Sizes round up to powers of two, the chain goes down to 1x1, the format follows the alpha.
TEST_F(TextureFiles, FileTexturesGetThePlatformDefaults) {
    struct Case {
        const char* name;
        int width, height;
        bool alpha;
        UINT textureWidth, textureHeight, levels;
        D3DFORMAT format;
    };
    const Case cases[] = {
        {"odd.bmp", 3, 5, false, 4, 8, 4, D3DFMT_X8R8G8B8},
        {"square.png", 4, 4, true, 4, 4, 3, D3DFMT_A8R8G8B8},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> pixels(static_cast<size_t>(c.width) * c.height, 0x80FF8040);
        std::string path = WriteImage(c.name, c.width, c.height, pixels, c.alpha);
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(D3DXCreateTextureFromFileA(device, path.c_str(), &texture), D3D_OK)
            << PlatformLastFailure();
        textures.push_back(texture);
        EXPECT_EQ(texture->GetLevelCount(), c.levels) << c.name;
        D3DSURFACE_DESC desc = {};
        texture->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Width, c.textureWidth) << c.name;
        EXPECT_EQ(desc.Height, c.textureHeight) << c.name;
        EXPECT_EQ(desc.Format, c.format) << c.name;
        EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED) << c.name;
        texture->GetLevelDesc(c.levels - 1, &desc);
        EXPECT_EQ(desc.Width, 1u) << c.name;
        EXPECT_EQ(desc.Height, 1u) << c.name;
    }
}

// The top-left texel of the file is texture coordinate (0, 0); a quad shrunk to one pixel
// samples the 1x1 level, the average of the black and white checkerboard.
TEST_F(TextureFiles, FileRowsRunTopFirstAndTheMipChainAverages) {
    std::vector<uint32_t> checker(16);
    for (int i = 0; i < 16; ++i) checker[i] = ((i / 4 + i % 4) % 2) ? 0xFFFFFFFF : 0xFF000000;
    checker[0] = 0xFFFF0000;
    checker[5] = 0xFFFF0000;  // keeps the average of red and green apart from blue's
    std::string path = WriteImage("checker.bmp", 4, 4, checker, false);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileA(device, path.c_str(), &texture), D3D_OK)
        << PlatformLastFailure();
    textures.push_back(texture);
    device->SetTexture(0, texture);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    DrawQuad(0.5f);
    EXPECT_EQ(Frame()[kHeight / 8 * kWidth + kWidth / 8], 0xFFFF0000u);  // amid texel (0, 0)

    for (D3DSAMPLERSTATETYPE type : {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_MIPFILTER})
        device->SetSamplerState(0, type, D3DTEXF_LINEAR);
    D3DVIEWPORT9 onePixel = {0, 0, 1, 1, 0.0f, 1.0f};
    device->SetViewport(&onePixel);
    DrawQuad(0.5f);
    // 8 white, 2 red and 6 black texels.
    EXPECT_TRUE(ColorNear(Frame()[0], 10.0f / 16.0f, 8.0f / 16.0f, 8.0f / 16.0f, 3));
}

// Each level below 0 is the box filter of the one above: the mean of each 2x2 block, and of
// each pair once a side is one texel, whatever the texel's place in the block.
TEST_F(TextureFiles, EachMipLevelAveragesTheBlocksOfTheLevelAbove) {
    // 4x2, blue channel only: blocks {0, 40, 80, 120} and {200, 0, 0, 0} (one bright corner).
    const std::vector<uint32_t> image = {0xFF000000, 0xFF000028, 0xFF0000C8, 0xFF000000,
                                         0xFF000050, 0xFF000078, 0xFF000000, 0xFF000000};
    std::string path = WriteImage("blocks.bmp", 4, 2, image, false);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileA(device, path.c_str(), &texture), D3D_OK)
        << PlatformLastFailure();
    textures.push_back(texture);
    ASSERT_EQ(texture->GetLevelCount(), 3u);
    const std::vector<uint32_t> levels[] = {{0xFF00003C, 0xFF000032}, {0xFF000037}};
    for (UINT level = 1; level <= 2; ++level) {
        IDirect3DSurface9* surface = nullptr;
        ASSERT_EQ(texture->GetSurfaceLevel(level, &surface), D3D_OK);
        EXPECT_EQ(ReadPixels(surface), levels[level - 1]) << "level " << level;
        surface->Release();
    }
}

TEST_F(TextureFiles, AMissingOrUnreadableFileFailsWithItsReason) {
    std::string missing = folder + "/missing.jpg";
    std::string garbage = folder + "/garbage.png";
    FILE* file = std::fopen(garbage.c_str(), "wb");
    std::fputs("not an image", file);
    std::fclose(file);
    files.push_back(garbage);
    for (const std::string& path : {missing, garbage}) {
        IDirect3DTexture9* texture = reinterpret_cast<IDirect3DTexture9*>(1);
        EXPECT_EQ(D3DXCreateTextureFromFileA(device, path.c_str(), &texture), D3DXERR_INVALIDDATA);
        EXPECT_EQ(texture, nullptr);
        // The caller names the file; the layer says why.
        const char* reason = path == missing ? "No such file" : "not a PNG, JPEG or BMP image";
        EXPECT_NE(std::string(PlatformLastFailure()).find(reason), std::string::npos)
            << PlatformLastFailure();
    }
}

// Each format of the fixtures loads at its power-of-two size, whatever the file is named; an
// image damaged past its header is refused (as the platform refuses it), never shown
// half-guessed.
TEST_F(TextureFiles, EveryFormatLoadsAndDamagedImagesAreRefused) {
    auto bytesOf = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string fixtures = std::string(TEST_FIXTURES) + "/images/";
    const std::string jpeg = bytesOf(fixtures + "small.jpg"), png = bytesOf(fixtures + "small_alpha.png");
    ASSERT_FALSE(jpeg.empty() || png.empty());
    std::string flipped = png;
    flipped[flipped.size() - 20] ^= 0x01;  // inside a chunk near the end
    // The scan's data replaced by stuffed 0xFF bytes: whole in structure, but all-ones bits are
    // no Huffman code, which libjpeg only warns about.
    const size_t scan = jpeg.rfind("\xFF\xDA");
    ASSERT_NE(scan, std::string::npos);
    const size_t data = scan + 2 + ((static_cast<uint8_t>(jpeg[scan + 2]) << 8) | static_cast<uint8_t>(jpeg[scan + 3]));
    std::string garbled = jpeg.substr(0, data);
    for (size_t i = data; i + 2 < jpeg.size(); i += 2) garbled += std::string("\xFF\x00", 2);
    garbled += "\xFF\xD9";
    const struct {
        const char* name;
        std::string bytes;
        const char* refusal;  // null: loads
        UINT width, height;
        D3DFORMAT format;
    } cases[] = {
        {"jpeg.jpg", jpeg, nullptr, 16, 8, D3DFMT_X8R8G8B8},
        {"progressive.jpg", bytesOf(fixtures + "small_progressive.jpg"), nullptr, 32, 16, D3DFMT_X8R8G8B8},
        {"alpha.png", png, nullptr, 16, 8, D3DFMT_A8R8G8B8},
        {"gray.png", bytesOf(fixtures + "small_gray.png"), nullptr, 16, 8, D3DFMT_X8R8G8B8},
        {"bitmap.bmp", bytesOf(fixtures + "small.bmp"), nullptr, 16, 8, D3DFMT_X8R8G8B8},
        {"png-named.jpg", png, nullptr, 16, 8, D3DFMT_A8R8G8B8},
        {"garbled-scan.jpg", garbled, "the JPEG file is damaged (Corrupt JPEG data", 0, 0, D3DFMT_UNKNOWN},
        {"cut.jpg", jpeg.substr(0, jpeg.size() - 10), "ends before its end-of-image marker", 0, 0, D3DFMT_UNKNOWN},
        {"bad-huffman.jpg", bytesOf(fixtures + "bad_huffman.jpg"), "Bogus Huffman table definition", 0, 0, D3DFMT_UNKNOWN},
        {"flipped.png", flipped, "chunk fails its checksum", 0, 0, D3DFMT_UNKNOWN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder + "/" + c.name;
        std::ofstream(path, std::ios::binary) << c.bytes;
        files.push_back(path);
        IDirect3DTexture9* texture = nullptr;
        HRESULT hr = D3DXCreateTextureFromFileA(device, path.c_str(), &texture);
        if (c.refusal) {
            EXPECT_EQ(hr, D3DXERR_INVALIDDATA);
            EXPECT_EQ(texture, nullptr);
            EXPECT_NE(std::string(PlatformLastFailure()).find(c.refusal), std::string::npos)
                << PlatformLastFailure();
            continue;
        }
        ASSERT_EQ(hr, D3D_OK) << PlatformLastFailure();
        textures.push_back(texture);
        D3DSURFACE_DESC desc = {};
        texture->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Width, c.width);
        EXPECT_EQ(desc.Height, c.height);
        EXPECT_EQ(desc.Format, c.format);
    }
}

/*
=================
Queued level uploads

Levels written later, while the next file decodes, give the same texture as at once.
=================
*/

// Sets the immediate path for a scope.
struct ImmediateUploads {
    explicit ImmediateUploads(bool on) { platformImmediateUploads = on; }
    ~ImmediateUploads() { platformImmediateUploads = false; }
};

// A file's levels go up while the next file decodes; what is drawn and read afterwards is, bit
// for bit, what the levels written before the load returned give.
TEST_F(TextureFiles, QueuedLevelsDrawAndReadAsImmediateOnes) {
    std::vector<uint32_t> gradient(64 * 32), odd(3 * 5, 0xFF2080E0), speckled(8 * 4);
    for (size_t i = 0; i < gradient.size(); ++i)
        gradient[i] = 0xFF000000u | uint32_t((i % 64) * 4) << 16 | uint32_t((i / 64) * 8) << 8 |
                      uint32_t(i * 37 % 256);
    for (size_t i = 0; i < speckled.size(); ++i)
        speckled[i] = uint32_t(i * 0x1F3D5B79u) | 0x10000000u;
    const std::vector<std::string> paths = {
        WriteImage("gradient.bmp", 64, 32, gradient, false),
        WriteImage("odd.bmp", 3, 5, odd, false),  // resampled to 4x8
        WriteImage("speckled.png", 8, 4, speckled, true),
        std::string(TEST_FIXTURES) + "/images/small.jpg",
    };
    // Every texture drawn (minified through its mips), then every level read back.
    auto loadDrawAndRead = [&](bool immediate) {
        ImmediateUploads mode(immediate);
        std::vector<IDirect3DTexture9*> loaded;
        for (const std::string& path : paths) {
            IDirect3DTexture9* texture = nullptr;
            EXPECT_EQ(D3DXCreateTextureFromFileA(device, path.c_str(), &texture), D3D_OK)
                << PlatformLastFailure();
            if (!texture) return std::vector<std::vector<uint32_t>>();
            loaded.push_back(texture);
        }
        // Each load's decode took the one before's levels; the last waits for its first use.
        for (size_t i = 0; i < loaded.size(); ++i)
            EXPECT_EQ(loaded[i]->impl->pending != nullptr, !immediate && i + 1 == loaded.size())
                << paths[i];
        std::vector<std::vector<uint32_t>> seen;
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        for (D3DSAMPLERSTATETYPE type : {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_MIPFILTER})
            device->SetSamplerState(0, type, D3DTEXF_LINEAR);
        for (IDirect3DTexture9* texture : loaded) {
            device->SetTexture(0, texture);
            device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
            DrawQuad(0.5f, nullptr, 1.0f, 0.3f);
            seen.push_back(Frame());
        }
        device->SetTexture(0, nullptr);
        for (IDirect3DTexture9* texture : loaded) {
            for (UINT level = 0; level < texture->GetLevelCount(); ++level) {
                IDirect3DSurface9* surface = nullptr;
                EXPECT_EQ(texture->GetSurfaceLevel(level, &surface), D3D_OK);
                seen.push_back(ReadPixels(surface));
                surface->Release();
            }
            texture->Release();
        }
        return seen;
    };
    const std::vector<std::vector<uint32_t>> immediate = loadDrawAndRead(true);
    const std::vector<std::vector<uint32_t>> queued = loadDrawAndRead(false);
    ASSERT_EQ(immediate.size(), 4u + 7 + 4 + 4 + 5);
    ASSERT_EQ(queued.size(), immediate.size());
    for (size_t i = 0; i < immediate.size(); ++i)
        EXPECT_EQ(queued[i], immediate[i]) << "picture " << i;
}

// Whatever first reaches a queued texture's levels finds them written, and a level the program
// writes itself is not overwritten by the queued ones afterwards.
TEST_F(TextureFiles, EveryUseOfAQueuedTextureFindsItsLevels) {
    const uint32_t colour = 0xFF336699, written = 0xFF00FF00;
    const std::string path =
        WriteImage("solid.bmp", 4, 4, std::vector<uint32_t>(16, colour), false);
    auto level = [](IDirect3DTexture9* texture, UINT index) {
        IDirect3DSurface9* surface = nullptr;
        texture->GetSurfaceLevel(index, &surface);
        std::vector<uint32_t> pixels = ReadPixels(surface);
        surface->Release();
        return pixels;
    };
    const struct {
        const char* use;
        std::function<void(IDirect3DTexture9*)> run;
    } cases[] = {
        {"a draw",
         [&](IDirect3DTexture9* texture) {
             device->SetTexture(0, texture);
             device->SetRenderState(D3DRS_LIGHTING, FALSE);
             device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
             DrawQuad(0.5f);
             EXPECT_EQ(Center(), colour);
             device->SetTexture(0, nullptr);
         }},
        {"a read of the smallest level",
         [&](IDirect3DTexture9* texture) {
             EXPECT_EQ(level(texture, 2), std::vector<uint32_t>{colour});
         }},
        {"a level written by the program",
         [&](IDirect3DTexture9* texture) {
             std::vector<uint32_t> green(16, written);
             EXPECT_EQ(PlatformWriteTextureLevel(texture, 0, green.data(), 16), D3D_OK);
             PlatformCompleteUploads();
             EXPECT_EQ(level(texture, 0), green);
             EXPECT_EQ(level(texture, 1), std::vector<uint32_t>(4, colour));
         }},
        {"Present",
         [&](IDirect3DTexture9* texture) {
             EXPECT_EQ(device->Present(NULL, NULL, NULL, NULL), D3D_OK);
             EXPECT_EQ(texture->impl->pending, nullptr);
             EXPECT_EQ(level(texture, 1), std::vector<uint32_t>(4, colour));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.use);
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(D3DXCreateTextureFromFileA(device, path.c_str(), &texture), D3D_OK)
            << PlatformLastFailure();
        ASSERT_NE(texture->impl->pending, nullptr);
        c.run(texture);
        EXPECT_EQ(texture->impl->pending, nullptr);
        texture->Release();
    }
    // Released before any use: its rows are dropped, nothing is left queued (the sanitized
    // build checks that nothing leaks), and what comes next is unaffected.
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileA(device, path.c_str(), &texture), D3D_OK);
    texture->Release();
    PlatformCompleteUploads();
    ASSERT_EQ(D3DXCreateTextureFromFileA(device, path.c_str(), &texture), D3D_OK);
    EXPECT_EQ(level(texture, 2), std::vector<uint32_t>{colour});
    texture->Release();
}

}  // namespace
