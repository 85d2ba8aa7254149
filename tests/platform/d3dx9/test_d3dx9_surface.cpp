// Render-to-surface scenes and BMP saving of the layer.
#include <SDL.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/support/layer_scene.h"
#include "tests/support/layer_pixels.h"
#include "tests/support/layer_quad.h"
#include "tests/support/without_file_override.h"

namespace {

IDirect3DDevice9* testDevice;
IDirect3DTexture9* captureTexture;
IDirect3DSurface9* captureSurface;
ID3DXRenderToSurface* renderToSurface;
ID3DXFont* testFont;
std::string folder;  // a fresh folder of this run

class LayerCapture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/layer_capture_XXXXXX";
        if (mkdtemp(pattern)) folder = pattern;
        testDevice = CreateLayerTestDevice();
        if (!testDevice) return;
        testDevice->CreateTexture(800, 600, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8,
                                  D3DPOOL_DEFAULT, &captureTexture, NULL);
        if (!captureTexture) return;
        captureTexture->GetSurfaceLevel(0, &captureSurface);
        D3DXCreateRenderToSurface(testDevice, 800, 600, D3DFMT_X8R8G8B8, TRUE, D3DFMT_D16,
                                  &renderToSurface);
        testFont = layer_scene::CreateTestFont(testDevice);
    }
    void SetUp() override {
        ASSERT_FALSE(folder.empty());
        ASSERT_NE(testDevice, nullptr) << PlatformLastFailure();
        ASSERT_NE(captureSurface, nullptr) << PlatformLastFailure();
        ASSERT_NE(renderToSurface, nullptr) << PlatformLastFailure();
        ASSERT_NE(testFont, nullptr) << PlatformLastFailure();
        D3DMATRIX identity = {};
        identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
        testDevice->SetTransform(D3DTS_WORLD, &identity);
        testDevice->SetTransform(D3DTS_VIEW, &identity);
        testDevice->SetTransform(D3DTS_PROJECTION, &identity);
        testDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
        testDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        testDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        testDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    }
};

// The names in dir that end in ".tmp": what a save left behind.
std::set<std::string> TemporaryFilesIn(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* entry = readdir(d)) {
            std::string name = entry->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) names.insert(name);
        }
        closedir(d);
    }
    return names;
}

void WriteText(const std::string& path, const std::string& text) {
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
}

std::string ReadText(const std::string& path) {
    std::string text;
    if (FILE* file = fopen(path.c_str(), "rb")) {
        char buffer[256];
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
        fclose(file);
    }
    return text;
}

bool SameColour(const Bgra& p, D3DCOLOR colour) {
    return p.r == ((colour >> 16) & 0xFF) && p.g == ((colour >> 8) & 0xFF) && p.b == (colour & 0xFF);
}

// Everything of a render-to-surface scene, clears, depth and text included, goes to the surface
// and its own depth buffer; the back buffer, its depth, the target and the viewport are as before.
TEST_F(LayerCapture, SceneDrawsIntoTheSurfaceOnly) {
    const D3DVIEWPORT9 appViewport = {200, 150, 400, 300, 0.0f, 1.0f};
    IDirect3DSurface9 *backBuffer = nullptr, *backDepth = nullptr;
    testDevice->GetRenderTarget(0, &backBuffer);
    testDevice->GetDepthStencilSurface(&backDepth);
    const D3DVIEWPORT9 fullViewport = {0, 0, 800, 600, 0.0f, 1.0f};
    testDevice->SetViewport(&fullViewport);
    testDevice->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF00FF00, 1.0f, 0);
    testDevice->SetViewport(&appViewport);

    ASSERT_EQ(renderToSurface->BeginScene(captureSurface, NULL), D3D_OK);
    D3DVIEWPORT9 inside;
    testDevice->GetViewport(&inside);
    EXPECT_EQ(inside.X, 0u);
    EXPECT_EQ(inside.Y, 0u);
    EXPECT_EQ(inside.Width, 800u);
    EXPECT_EQ(inside.Height, 600u);
    testDevice->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0);
    DrawQuad(testDevice, -0.5f, -0.5f, 0.5f, 0.5f, 0xFFFF0000);  // passes the surface's depth 1
    RECT rect;
    SetRect(&rect, 20, 25, 50, 100);
    testFont->DrawTextA(NULL, "MMMM", -1, &rect, DT_NOCLIP, 0xFFFFFFFF);
    testDevice->Clear(0, NULL, D3DCLEAR_ZBUFFER, 0, 0.0f, 0);     // must not reach the back buffer
    EXPECT_EQ(renderToSurface->EndScene(0), D3D_OK);

    IDirect3DSurface9 *target = nullptr, *depth = nullptr;
    testDevice->GetRenderTarget(0, &target);
    testDevice->GetDepthStencilSurface(&depth);
    EXPECT_EQ(target, backBuffer);
    EXPECT_EQ(depth, backDepth);
    D3DVIEWPORT9 after;
    testDevice->GetViewport(&after);
    EXPECT_EQ(memcmp(&after, &appViewport, sizeof after), 0);

    Image screen = ReadBackBuffer(testDevice);
    EXPECT_TRUE(SameColour(screen.At(400, 300), 0xFF00FF00));
    EXPECT_TRUE(SameColour(screen.At(5, 5), 0xFF00FF00));
    Image surface = ReadBack(captureSurface);
    EXPECT_TRUE(SameColour(surface.At(400, 300), 0xFFFF0000));
    EXPECT_TRUE(SameColour(surface.At(5, 5), 0xFF0000FF));
    int surfaceText = 0, screenText = 0;  // white text pixels where the line was drawn
    for (int y = 25; y < 40; ++y)
        for (int x = 20; x < 60; ++x) {
            surfaceText += surface.At(x, y).r > 128 && surface.At(x, y).g > 128;
            screenText += screen.At(x, y).r > 128;
        }
    EXPECT_GT(surfaceText, 20);
    EXPECT_EQ(screenText, 0);

    // The back buffer's depth still holds 1: a draw at depth 0.5 there shows.
    testDevice->BeginScene();
    DrawQuad(testDevice, -0.5f, -0.5f, 0.5f, 0.5f, 0xFFFFFFFF);
    testDevice->EndScene();
    EXPECT_TRUE(SameColour(ReadBackBuffer(testDevice).At(400, 300), 0xFFFFFFFF));
    target->Release();
    depth->Release();
    backBuffer->Release();
    backDepth->Release();
}

uint32_t Le32(const std::vector<unsigned char>& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24;
}

std::vector<unsigned char> ReadFile(const std::string& name) {
    std::vector<unsigned char> bytes;
    FILE* file = fopen(name.c_str(), "rb");
    if (!file) return bytes;
    unsigned char chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    fclose(file);
    return bytes;
}

// The file is a plain 800x600 32-bit BI_RGB BMP, bottom row first, the image the right way up:
// the white marker drawn at the top left is in the last stored rows, the red one at the top
// right, and another reader (SDL's) sees the same.
TEST_F(LayerCapture, SavedBmpIsThePlainUprightImage) {
    ASSERT_EQ(renderToSurface->BeginScene(captureSurface, NULL), D3D_OK);
    testDevice->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    const D3DRECT topLeft = {0, 0, 100, 50}, topRight = {700, 0, 800, 50};
    testDevice->Clear(1, &topLeft, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
    testDevice->Clear(1, &topRight, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    renderToSurface->EndScene(0);
    const std::string name = folder + "/shot.bmp";
    ASSERT_EQ(D3DXSaveSurfaceToFileA(name.c_str(), D3DXIFF_BMP, captureSurface, NULL, NULL), D3D_OK)
        << PlatformLastFailure();

    std::vector<unsigned char> bmp = ReadFile(name);
    ASSERT_EQ(bmp.size(), 54u + 800u * 600u * 4u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(Le32(bmp, 2), bmp.size());
    const uint32_t offset = Le32(bmp, 10);
    EXPECT_EQ(offset, 54u);
    EXPECT_EQ(Le32(bmp, 14), 40u);              // info header size
    EXPECT_EQ(Le32(bmp, 18), 800u);             // width
    EXPECT_EQ(Le32(bmp, 22), 600u);             // height, positive: bottom-up
    EXPECT_EQ(bmp[26] | bmp[27] << 8, 1);       // planes
    EXPECT_EQ(bmp[28] | bmp[29] << 8, 32);      // bits per pixel
    EXPECT_EQ(Le32(bmp, 30), 0u);               // BI_RGB
    auto stored = [&](int x, int yFromTop) {    // B, G, R, A of an image pixel
        size_t at = offset + (size_t(599 - yFromTop) * 800 + x) * 4;
        return Bgra{bmp[at], bmp[at + 1], bmp[at + 2], bmp[at + 3]};
    };
    EXPECT_TRUE(SameColour(stored(10, 10), 0xFFFFFFFF));
    EXPECT_TRUE(SameColour(stored(790, 10), 0xFFFF0000));
    EXPECT_TRUE(SameColour(stored(10, 590), 0xFF000000));
    EXPECT_TRUE(SameColour(stored(400, 300), 0xFF000000));
    EXPECT_EQ(stored(10, 590).a, 255);

    SDL_Surface* loaded = SDL_LoadBMP(name.c_str());
    ASSERT_NE(loaded, nullptr) << SDL_GetError();
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(rgba->w, 800);
    EXPECT_EQ(rgba->h, 600);
    auto pixel = [rgba](int x, int y) {
        return static_cast<const Uint32*>(rgba->pixels)[size_t(y) * (rgba->pitch / 4) + x] & 0xFFFFFF;
    };
    EXPECT_EQ(pixel(10, 10), 0xFFFFFFu);
    EXPECT_EQ(pixel(790, 10), 0xFF0000u);
    EXPECT_EQ(pixel(10, 590), 0u);
    SDL_FreeSurface(rgba);
}

// Makes writes past the first kilobyte of any file fail, as a disk that fills up mid-file does.
struct WithFileSizeLimit {
    rlimit saved = {};
    void (*savedHandler)(int) = nullptr;
    explicit WithFileSizeLimit(bool on) {
        getrlimit(RLIMIT_FSIZE, &saved);
        if (!on) return;
        savedHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = {1024, saved.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~WithFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved);
        if (savedHandler) signal(SIGXFSZ, savedHandler);
    }
};

// A file that cannot be written, from its opening or part way through, gives a failure code, a
// reason naming the file, and leaves no file behind.
TEST_F(LayerCapture, UnwritableFileFailsWithAReasonAndLeavesNothing) {
    const std::string readOnly = folder + "/read-only";
    ASSERT_EQ(mkdir(readOnly.c_str(), 0555), 0);
    const struct {
        std::string file;
        bool sizeLimit;
        const char* reason;
    } cases[] = {
        {readOnly + "/shot.bmp", false, strerror(EACCES)},
        {folder + "/missing/shot.bmp", false, strerror(ENOENT)},
        {folder + "/cut-short.bmp", true, strerror(EFBIG)},
    };
    WithoutFileOverride lowered;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        HRESULT hr;
        {
            WithFileSizeLimit limit(c.sizeLimit);
            hr = D3DXSaveSurfaceToFileA(c.file.c_str(), D3DXIFF_BMP, captureSurface, NULL, NULL);
        }
        EXPECT_TRUE(FAILED(hr));
        EXPECT_NE(strstr(PlatformLastFailure(), c.file.c_str()), nullptr) << PlatformLastFailure();
        EXPECT_NE(strstr(PlatformLastFailure(), c.reason), nullptr) << PlatformLastFailure();
        struct stat info;
        EXPECT_NE(stat(c.file.c_str(), &info), 0);
    }
    EXPECT_EQ(TemporaryFilesIn(folder), std::set<std::string>());
    EXPECT_EQ(TemporaryFilesIn(readOnly), std::set<std::string>());
    rmdir(readOnly.c_str());
}

// Whatever already has the name (a file, a link to another file, a link to nothing, a device)
// is neither written through nor replaced: the save fails with "File exists" and leaves no
// temporary file.
TEST_F(LayerCapture, AnExistingNameIsNeverWrittenOrReplaced) {
    const std::string victim = folder + "/victim", before = "not to be touched";
    WriteText(victim, before);
    const std::string existing = folder + "/existing.bmp", linked = folder + "/linked.bmp",
                      dangling = folder + "/dangling.bmp";
    WriteText(existing, before);
    ASSERT_EQ(symlink(victim.c_str(), linked.c_str()), 0);
    ASSERT_EQ(symlink((folder + "/created-through-link").c_str(), dangling.c_str()), 0);
    for (const std::string& name : {existing, linked, dangling, std::string("/dev/full")}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(D3DXSaveSurfaceToFileA(name.c_str(), D3DXIFF_BMP, captureSurface, NULL, NULL),
                  E_FAIL);
        EXPECT_NE(strstr(PlatformLastFailure(), strerror(EEXIST)), nullptr) << PlatformLastFailure();
    }
    EXPECT_EQ(ReadText(victim), before);
    EXPECT_EQ(ReadText(existing), before);
    struct stat info;
    EXPECT_TRUE(lstat(linked.c_str(), &info) == 0 && S_ISLNK(info.st_mode));
    EXPECT_TRUE(stat("/dev/full", &info) == 0 && S_ISCHR(info.st_mode));
    EXPECT_TRUE(lstat(dangling.c_str(), &info) == 0 && S_ISLNK(info.st_mode));
    EXPECT_NE(stat((folder + "/created-through-link").c_str(), &info), 0);
    EXPECT_EQ(TemporaryFilesIn(folder), std::set<std::string>());
    for (const char* name : {"victim", "existing.bmp", "linked.bmp", "dangling.bmp"})
        unlink((folder + "/" + name).c_str());
}

}  // namespace
