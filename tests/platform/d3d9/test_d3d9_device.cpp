// The layer's Direct3D 9 device against the platform's documented behaviour: tiny scenes drawn
// by a windowed device on a hidden window, read back pixel by pixel.
//
// Scenes use identity view and projection, so a mesh position is its clip position and its z
// is its depth. Colours are made exact by drawing lit with no lights: the vertex colour is
// then the material's emissive colour, its alpha the material's diffuse alpha.
#include <SDL.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "tests/support/layer_device_fixture.h"
#include "tests/support/layer_pixels.h"
#include "tests/support/layer_scene.h"

using namespace layer_scene;

namespace {

/*
=================
Clears and the viewport

Clear colours land as given; the viewport is in target pixels, y down from the top.
=================
*/

TEST_F(Device, ClearedFrameIsOpaqueBlackAndTheClearColourLandsAsGiven) {
    device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    for (uint32_t pixel : Frame()) ASSERT_EQ(pixel, 0xFF000000u);
    device->Clear(0, NULL, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0);
    for (uint32_t pixel : Frame()) ASSERT_EQ(pixel, 0xFF336699u);
}

TEST_F(Device, ViewportStartsAsTheBackBufferAndReadsBackAsSet) {
    D3DVIEWPORT9 viewport = {};
    device->GetViewport(&viewport);
    EXPECT_EQ(viewport.X, 0u);
    EXPECT_EQ(viewport.Y, 0u);
    EXPECT_EQ(viewport.Width, kWidth);
    EXPECT_EQ(viewport.Height, kHeight);
    EXPECT_EQ(viewport.MinZ, 0.0f);
    EXPECT_EQ(viewport.MaxZ, 1.0f);
    D3DVIEWPORT9 set = {4, 2, 8, 6, 0.25f, 0.75f};
    device->SetViewport(&set);
    device->GetViewport(&viewport);
    EXPECT_EQ(std::memcmp(&viewport, &set, sizeof set), 0);
}

// Clears and draws stay inside the viewport, whose Y counts from the top row.
TEST_F(Device, ClearAndDrawFillExactlyTheViewportCountedFromTheTop) {
    device->Clear(0, NULL, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    D3DVIEWPORT9 viewport = {4, 2, 8, 6, 0.0f, 1.0f};
    device->SetViewport(&viewport);
    device->Clear(0, NULL, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    auto inside = [](UINT x, UINT y) { return x >= 4 && x < 12 && y >= 2 && y < 8; };
    std::vector<uint32_t> cleared = Frame();
    for (UINT y = 0; y < kHeight; ++y)
        for (UINT x = 0; x < kWidth; ++x)
            ASSERT_EQ(cleared[y * kWidth + x], inside(x, y) ? 0xFFFF0000u : 0xFF000000u)
                << x << "," << y;

    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    viewport = {20, 12, 6, 4, 0.0f, 1.0f};
    device->SetViewport(&viewport);
    DrawQuad(0.5f);
    std::vector<uint32_t> drawn = Frame();
    for (UINT y = 0; y < kHeight; ++y)
        for (UINT x = 0; x < kWidth; ++x) {
            bool quadHere = x >= 20 && x < 26 && y >= 12 && y < 16;
            uint32_t want = quadHere ? 0xFFFFFFFFu : inside(x, y) ? 0xFFFF0000u : 0xFF000000u;
            ASSERT_EQ(drawn[y * kWidth + x], want) << x << "," << y;
        }
}

// Pixel centres lie on integer screen coordinates: a quad 0.8 pixels wide around the centre of
// the viewport (screen 16, 12) covers that one pixel. With centres half a pixel further on, as
// in GL, it would cover none.
TEST_F(Device, PixelCentresLieOnIntegerScreenCoordinates) {
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    const float height = 0.8f * 2.0f / kHeight, width = 0.8f * 2.0f / kWidth;
    DrawQuad(0.5f, nullptr, width / height, height);
    std::vector<uint32_t> frame = Frame();
    for (UINT y = 0; y < kHeight; ++y)
        for (UINT x = 0; x < kWidth; ++x)
            ASSERT_EQ(frame[y * kWidth + x],
                      x == kWidth / 2 && y == kHeight / 2 ? 0xFFFFFFFFu : 0xFF000000u)
                << x << "," << y;
}

/*
=================
States

Defaults are the platform's and every state reads back as set.
=================
*/

TEST_F(Device, DefaultsAreThePlatformsAndStatesReadBackAsSet) {
    struct Case {
        D3DRENDERSTATETYPE state;
        DWORD byDefault, set;
    };
    const Case cases[] = {
        {D3DRS_ZENABLE, D3DZB_TRUE, D3DZB_FALSE},  // TRUE: the device has an auto depth buffer
        {D3DRS_FILLMODE, D3DFILL_SOLID, D3DFILL_WIREFRAME},
        {D3DRS_ZWRITEENABLE, TRUE, FALSE},
        {D3DRS_SRCBLEND, D3DBLEND_ONE, D3DBLEND_BLENDFACTOR},
        {D3DRS_DESTBLEND, D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR},
        {D3DRS_BLENDOP, D3DBLENDOP_ADD, D3DBLENDOP_MAX},
        {D3DRS_CULLMODE, D3DCULL_CCW, D3DCULL_NONE},
        {D3DRS_ZFUNC, D3DCMP_LESSEQUAL, D3DCMP_ALWAYS},
        {D3DRS_ALPHABLENDENABLE, FALSE, TRUE},
        {D3DRS_SPECULARENABLE, FALSE, TRUE},
        {D3DRS_LIGHTING, TRUE, FALSE},
        {D3DRS_AMBIENT, 0, 0xFF191919},
        {D3DRS_COLORVERTEX, TRUE, FALSE},
        {D3DRS_NORMALIZENORMALS, FALSE, TRUE},
        {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1, D3DMCS_MATERIAL},
        {D3DRS_ANTIALIASEDLINEENABLE, FALSE, TRUE},
        {D3DRS_BLENDFACTOR, 0xFFFFFFFF, 0x80808080},
    };
    for (const Case& c : cases) {
        DWORD value = 0xDEADBEEF;
        EXPECT_EQ(device->GetRenderState(c.state, &value), D3D_OK);
        EXPECT_EQ(value, c.byDefault) << "default of state " << c.state;
        device->SetRenderState(c.state, c.set);
        device->GetRenderState(c.state, &value);
        EXPECT_EQ(value, c.set) << "state " << c.state;
    }
    struct SamplerCase {
        D3DSAMPLERSTATETYPE type;
        DWORD byDefault, set;
    };
    const SamplerCase samplerCases[] = {
        {D3DSAMP_MINFILTER, D3DTEXF_POINT, D3DTEXF_LINEAR},
        {D3DSAMP_MAGFILTER, D3DTEXF_POINT, D3DTEXF_LINEAR},
        {D3DSAMP_MIPFILTER, D3DTEXF_NONE, D3DTEXF_LINEAR},
        {D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP},
        {D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR},
    };
    for (const SamplerCase& c : samplerCases) {
        DWORD value = 0xDEADBEEF;
        EXPECT_EQ(device->GetSamplerState(0, c.type, &value), D3D_OK);
        EXPECT_EQ(value, c.byDefault) << "default of sampler state " << c.type;
        device->SetSamplerState(0, c.type, c.set);
        device->GetSamplerState(0, c.type, &value);
        EXPECT_EQ(value, c.set) << "sampler state " << c.type;
    }
}

TEST_F(Device, TransformsMaterialAndLightsReadBackAsSet) {
    D3DMATRIX matrix = {};
    for (int i = 0; i < 16; ++i) matrix.m[i / 4][i % 4] = 0.5f + static_cast<float>(i);
    const D3DTRANSFORMSTATETYPE kinds[] = {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION};
    for (D3DTRANSFORMSTATETYPE kind : kinds) {
        D3DMATRIX read = {};
        device->GetTransform(kind, &read);
        D3DMATRIX identity = Identity();
        if (kind == D3DTS_WORLD) {
            EXPECT_EQ(std::memcmp(&read, &identity, sizeof read), 0);
        }
        matrix._44 = static_cast<float>(kind);
        device->SetTransform(kind, &matrix);
        device->GetTransform(kind, &read);
        EXPECT_EQ(std::memcmp(&read, &matrix, sizeof read), 0) << "transform " << kind;
    }
    D3DMATERIAL9 material = {Rgba(1, 0.5f, 0.25f), Rgba(0.1f, 0.2f, 0.3f), Rgba(0, 1, 0),
                             Rgba(0, 0, 1), 12.0f};
    device->SetMaterial(&material);
    D3DMATERIAL9 readMaterial = {};
    device->GetMaterial(&readMaterial);
    EXPECT_EQ(std::memcmp(&readMaterial, &material, sizeof material), 0);

    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = Rgba(1, 1, 1);
    light.Position = D3DVECTOR{1, 2, 3};
    light.Range = 100.0f;
    light.Attenuation1 = 1.0f;
    D3DLIGHT9 readLight = {};
    EXPECT_EQ(device->GetLight(1, &readLight), D3DERR_INVALIDCALL);  // never set
    device->SetLight(1, &light);
    device->LightEnable(1, TRUE);
    device->GetLight(1, &readLight);
    EXPECT_EQ(std::memcmp(&readLight, &light, sizeof light), 0);
    BOOL enabled = FALSE;
    device->GetLightEnable(1, &enabled);
    EXPECT_TRUE(enabled);
}

/*
=================
Blending

Each blend factor pair against the platform's blend formula.
=================
*/

// Source (0.6, 0.4, 0.2) with alpha 0.5 over destination 0x4080C0, blend factor 0x80402010.
TEST_F(Device, EachBlendPairCombinesSourceAndDestinationAsDocumented) {
    const float s[3] = {0.6f, 0.4f, 0.2f}, sa = 0.5f;
    const float d[3] = {0x40 / 255.0f, 0x80 / 255.0f, 0xC0 / 255.0f};
    const float f[3] = {0x40 / 255.0f, 0x20 / 255.0f, 0x10 / 255.0f};
    enum Factor { Zero, One, SrcColor, InvSrcColor, SrcAlpha, InvSrcAlpha, DestColor, Blend,
                  InvBlend };
    struct Case {
        DWORD src, dst;
        Factor fs, fd;
        BOOL enabled;
    };
    const Case cases[] = {
        {D3DBLEND_ONE, D3DBLEND_ZERO, One, Zero, TRUE},
        {D3DBLEND_BLENDFACTOR, D3DBLEND_INVBLENDFACTOR, Blend, InvBlend, TRUE},
        {D3DBLEND_ONE, D3DBLEND_INVSRCCOLOR, One, InvSrcColor, TRUE},
        {D3DBLEND_ONE, D3DBLEND_ONE, One, One, TRUE},
        {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, SrcAlpha, InvSrcAlpha, TRUE},
        {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, DestColor, Zero, TRUE},
        {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, Zero, SrcColor, TRUE},
        {D3DBLEND_ONE, D3DBLEND_ONE, One, Zero, FALSE},  // blending off: the source replaces
    };
    auto factor = [&](Factor which, int c) {
        switch (which) {
        case Zero: return 0.0f;
        case One: return 1.0f;
        case SrcColor: return s[c];
        case InvSrcColor: return 1.0f - s[c];
        case SrcAlpha: return sa;
        case InvSrcAlpha: return 1.0f - sa;
        case DestColor: return d[c];
        case Blend: return f[c];
        case InvBlend: return 1.0f - f[c];
        }
        return 0.0f;
    };
    SolidColor(Rgba(s[0], s[1], s[2]), sa);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->SetRenderState(D3DRS_BLENDFACTOR, 0x80402010);
    for (const Case& c : cases) {
        device->Clear(0, NULL, D3DCLEAR_TARGET, 0xFF4080C0, 1.0f, 0);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, c.enabled);
        device->SetRenderState(D3DRS_SRCBLEND, c.src);
        device->SetRenderState(D3DRS_DESTBLEND, c.dst);
        DrawQuad(0.5f);
        float want[3];
        for (int i = 0; i < 3; ++i) want[i] = s[i] * factor(c.fs, i) + d[i] * factor(c.fd, i);
        EXPECT_TRUE(ColorNear(Center(), want[0], want[1], want[2]))
            << "SRCBLEND " << c.src << " DESTBLEND " << c.dst << " enabled " << c.enabled;
    }
}

/*
=================
Culling

The platform's winding on screen, on the back buffer and on an off-screen target alike.
=================
*/

// The quad's triangles are clockwise on screen; mirrored in x they are counter-clockwise. An
// off-screen target must cull the same way as the back buffer.
class Culling : public Device, public ::testing::WithParamInterface<bool> {};

TEST_P(Culling, CullModeRemovesTheWindingItNames) {
    if (GetParam()) {
        IDirect3DTexture9* target = nullptr;
        ASSERT_EQ(D3DXCreateTexture(device, 16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8,
                                    D3DPOOL_DEFAULT, &target),
                  D3D_OK);
        textures.push_back(target);
        IDirect3DSurface9* surface = nullptr;
        target->GetSurfaceLevel(0, &surface);
        IDirect3DSurface9* depth = nullptr;
        device->CreateDepthStencilSurface(16, 16, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, TRUE, &depth,
                                          NULL);
        surfaces.push_back(surface);
        surfaces.push_back(depth);
        device->SetRenderTarget(0, surface);
        device->SetDepthStencilSurface(depth);
    }
    struct Case {
        DWORD cull;
        bool mirrored, drawn;
    };
    const Case cases[] = {
        {D3DCULL_CCW, false, true}, {D3DCULL_CCW, true, false}, {D3DCULL_CW, false, false},
        {D3DCULL_CW, true, true},   {D3DCULL_NONE, false, true}, {D3DCULL_NONE, true, true},
    };
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    for (const Case& c : cases) {
        device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device->SetRenderState(D3DRS_CULLMODE, c.cull);
        DrawQuad(0.5f, nullptr, c.mirrored ? -1.0f : 1.0f);
        EXPECT_EQ(Center(), c.drawn ? 0xFFFFFFFFu : 0xFF000000u)
            << "CULLMODE " << c.cull << (c.mirrored ? " counter-clockwise" : " clockwise");
    }
}

INSTANTIATE_TEST_SUITE_P(BackBufferAndRenderTarget, Culling, ::testing::Bool());

/*
=================
Depth

The platform's 0..1 clip depth by either route: glClipControl or the shader's remap.
=================
*/

// Both ways of getting the platform's 0..1 clip depth: glClipControl and the shader remap.
class Depth : public Device, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        platformAvoidClipControl = GetParam();
        Device::SetUp();
    }
    void TearDown() override {
        Device::TearDown();
        platformAvoidClipControl = false;
    }
    void Draw(float z, D3DCOLORVALUE color) {
        SolidColor(color);
        DrawQuad(z);
    }
};

TEST_P(Depth, TestWriteClearAndDisableActAsDocumented) {
    const D3DCOLORVALUE red = Rgba(1, 0, 0), green = Rgba(0, 1, 0), blue = Rgba(0, 0, 1);
    device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    Draw(0.5f, red);
    Draw(0.7f, green);  // farther: hidden
    EXPECT_EQ(Center(), 0xFFFF0000u);
    Draw(0.5f, blue);  // equal depth passes LESSEQUAL
    EXPECT_EQ(Center(), 0xFF0000FFu);

    // A depth-only clear leaves the colour and lets the far quad through.
    device->Clear(0, NULL, D3DCLEAR_ZBUFFER, 0xFFFFFFFF, 1.0f, 0);
    EXPECT_EQ(Center(), 0xFF0000FFu);
    Draw(0.7f, green);
    EXPECT_EQ(Center(), 0xFF00FF00u);

    // Depth is 0..1: a clear to 0.6 hides 0.65 and shows 0.55.
    device->Clear(0, NULL, D3DCLEAR_ZBUFFER, 0, 0.6f, 0);
    Draw(0.65f, red);
    EXPECT_EQ(Center(), 0xFF00FF00u);
    Draw(0.55f, blue);
    EXPECT_EQ(Center(), 0xFF0000FFu);

    // ZENABLE FALSE: no test and no write. ZWRITEENABLE FALSE: test, no write.
    device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    Draw(0.5f, red);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    Draw(0.9f, green);
    EXPECT_EQ(Center(), 0xFF00FF00u);
    Draw(0.2f, green);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    Draw(0.4f, blue);  // the 0.2 was not written
    EXPECT_EQ(Center(), 0xFF0000FFu);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    Draw(0.3f, red);
    Draw(0.9f, green);  // tested against 0.4: hidden
    EXPECT_EQ(Center(), 0xFFFF0000u);
    Draw(0.35f, blue);  // the 0.3 was not written
    EXPECT_EQ(Center(), 0xFF0000FFu);
}

INSTANTIATE_TEST_SUITE_P(ClipControlAndShaderRemap, Depth, ::testing::Bool());

/*
=================
Present

The back buffer fitted into the window, and the full-screen device on the desktop.
=================
*/

TEST(PresentFit, BackBufferKeepsItsShapeCentredInTheWindow) {
    struct Case {
        int windowWidth, windowHeight, x, y, width, height;
    };
    const Case cases[] = {
        {800, 600, 0, 0, 800, 600},    {1920, 1080, 240, 0, 1440, 1080},
        {1280, 1024, 0, 32, 1280, 960}, {640, 480, 0, 0, 640, 480},
        {1366, 768, 171, 0, 1024, 768},
    };
    for (const Case& c : cases) {
        int x, y, width, height;
        PlatformFitRect(800, 600, c.windowWidth, c.windowHeight, &x, &y, &width, &height);
        EXPECT_EQ(x, c.x) << c.windowWidth << "x" << c.windowHeight;
        EXPECT_EQ(y, c.y) << c.windowWidth << "x" << c.windowHeight;
        EXPECT_EQ(width, c.width) << c.windowWidth << "x" << c.windowHeight;
        EXPECT_EQ(height, c.height) << c.windowWidth << "x" << c.windowHeight;
    }
}

// The window a scaled back buffer is shown in, read from the buffer the next frame goes into
// (the software driver keeps it as swapped), as 0xRRGGBB per pixel, bottom row first.
std::vector<uint32_t> WindowPixelsAfterPresent(IDirect3DDevice9* device, int width, int height) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    PlatformInvalidateGlState(device);
    for (uint32_t& pixel : pixels) pixel &= 0xFFFFFFu;
    return pixels;
}

// The window is cleared only while its buffers may lack the bars, yet every frame shows the
// picture in its rectangle and black around it: over presents in a row, and after a reset to a
// narrower back buffer, whose bars now lie where the old picture was.
TEST(PresentFit, ScaledPictureShowsBlackBarsInEveryFrame) {
    constexpr int kWindowWidth = 64, kWindowHeight = 48;  // the test window
    IDirect3DDevice9* device = CreateTestDevice(32, 48);
    ASSERT_NE(device, nullptr) << PlatformLastFailure();
    ASSERT_FALSE(device->impl->backBufferInWindow);
    const uint32_t colours[] = {0x20A040, 0xC03010, 0x1050F0, 0x808080};
    for (UINT backWidth : {32u, 16u}) {
        if (backWidth != 32u) {
            D3DPRESENT_PARAMETERS params = PresentParameters(backWidth, 48, TRUE);
            ASSERT_EQ(device->Reset(&params), D3D_OK) << PlatformLastFailure();
        }
        const int left = (kWindowWidth - static_cast<int>(backWidth)) / 2;
        for (uint32_t colour : colours) {
            device->Clear(0, NULL, D3DCLEAR_TARGET, 0xFF000000u | colour, 1.0f, 0);
            ASSERT_EQ(device->Present(NULL, NULL, NULL, NULL), D3D_OK);
            std::vector<uint32_t> window =
                WindowPixelsAfterPresent(device, kWindowWidth, kWindowHeight);
            int wrong = 0;
            for (int y = 0; y < kWindowHeight; ++y)
                for (int x = 0; x < kWindowWidth; ++x) {
                    bool inPicture = x >= left && x < left + static_cast<int>(backWidth);
                    wrong += window[y * kWindowWidth + x] != (inPicture ? colour : 0u);
                }
            EXPECT_EQ(wrong, 0) << "back buffer " << backWidth << " wide, colour " << std::hex
                                << colour;
        }
    }
    EXPECT_EQ(device->Release(), 0u);
}

// Scaled into the window, the picture keeps its top row at the top and each quadrant's colour:
// four times, the copy clamps at the edges (a wrapping copy would mix the far side into the
// border pixels) and mixes only along the lines between the quadrants; at its own size (with
// bars beside it), every pixel is its texel (a copy half a texel off would mix them all).
TEST(PresentFit, ScaledPictureIsUprightAndClampedAtItsEdges) {
    constexpr int kWindowWidth = 64, kWindowHeight = 48;  // the test window
    struct Case {
        int width, height, scale;
    };
    for (const Case& c : {Case{16, 12, 4}, Case{32, 48, 1}}) {
        IDirect3DDevice9* device = CreateTestDevice(c.width, c.height);
        ASSERT_NE(device, nullptr) << PlatformLastFailure();
        ASSERT_FALSE(device->impl->backBufferInWindow);
        const LONG w = c.width, h = c.height;
        const uint32_t colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
        const D3DRECT quadrants[4] = {
            {0, 0, w / 2, h / 2}, {w / 2, 0, w, h / 2}, {0, h / 2, w / 2, h}, {w / 2, h / 2, w, h}};
        for (int q = 0; q < 4; ++q)
            device->Clear(1, &quadrants[q], D3DCLEAR_TARGET, 0xFF000000u | colours[q], 1.0f, 0);
        ASSERT_EQ(device->Present(NULL, NULL, NULL, NULL), D3D_OK);
        std::vector<uint32_t> window =
            WindowPixelsAfterPresent(device, kWindowWidth, kWindowHeight);
        const int left = (kWindowWidth - c.width * c.scale) / 2;
        int wrong = 0;
        for (int y = 0; y < kWindowHeight; ++y)
            for (int x = 0; x < kWindowWidth; ++x) {
                // Window rows count from the bottom; source texels from the top.
                int column = (x - left) / c.scale, row = (kWindowHeight - 1 - y) / c.scale;
                uint32_t expected = 0;  // a bar
                if (x >= left && column < c.width) {
                    bool nearLine = c.scale > 1 && (column == c.width / 2 - 1 ||
                                                    column == c.width / 2 ||
                                                    row == c.height / 2 - 1 || row == c.height / 2);
                    if (nearLine) continue;
                    expected = colours[(row >= c.height / 2 ? 2 : 0) + (column >= c.width / 2)];
                }
                wrong += window[y * kWindowWidth + x] != expected;
            }
        EXPECT_EQ(wrong, 0) << c.width << "x" << c.height << " scaled " << c.scale << " times";
        EXPECT_EQ(device->Release(), 0u);
    }
}

TEST(FullScreenDevice, CoversTheDesktopWithAnExact800By600BackBufferUntilReleased) {
    IDirect3DDevice9* device = CreateTestDevice(800, 600, FALSE);
    ASSERT_NE(device, nullptr) << PlatformLastFailure();
    SDL_Window* window = PlatformSdlWindow(TestWindow());
    EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP,
              static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP));
    IDirect3DSurface9* backBuffer = nullptr;
    device->GetRenderTarget(0, &backBuffer);
    D3DSURFACE_DESC desc = {};
    backBuffer->GetDesc(&desc);
    backBuffer->Release();
    EXPECT_EQ(desc.Width, 800u);
    EXPECT_EQ(desc.Height, 600u);
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    D3DDISPLAYMODE mode = {};
    device->GetDisplayMode(0, &mode);
    EXPECT_EQ(mode.Width, 800u);
    EXPECT_EQ(mode.Height, 600u);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    D3DVIEWPORT9 viewport = {};
    device->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, 800u);
    EXPECT_EQ(viewport.Height, 600u);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    EXPECT_EQ(device->EndScene(), D3D_OK);
    EXPECT_EQ(device->Present(NULL, NULL, NULL, NULL), D3D_OK);
    EXPECT_EQ(device->Release(), 0u);
    EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);  // desktop back
}

// Released at once, before any call has asked about the window, a full-screen device still
// leaves the window on the desktop: SDL's note of the full screen never lands after its end.
// Created again, it is full screen once more.
TEST(FullScreenDevice, ReleasedAtOnceLeavesTheWindowOnTheDesktop) {
    for (int round = 0; round < 2; ++round) {
        IDirect3DDevice9* device = CreateTestDevice(800, 600, FALSE);
        ASSERT_NE(device, nullptr) << PlatformLastFailure();
        EXPECT_EQ(device->Release(), 0u);
        SDL_Window* window = PlatformSdlWindow(TestWindow());
        EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u) << round;
    }
    IDirect3DDevice9* device = CreateTestDevice(800, 600, FALSE);
    ASSERT_NE(device, nullptr) << PlatformLastFailure();
    EXPECT_EQ(SDL_GetWindowFlags(PlatformSdlWindow(TestWindow())) & SDL_WINDOW_FULLSCREEN_DESKTOP,
              static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP));
    EXPECT_EQ(device->Release(), 0u);
}

// Without OpenGL 3.3 core (here: the driver told to offer 3.0) creation fails with the reason.
TEST(DeviceCreation, FailsWithTheReasonWhenOpenGl33CoreIsMissing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("MESA_GL_VERSION_OVERRIDE", "3.0", 1);
            IDirect3D9* direct3d = Direct3DCreate9(D3D_SDK_VERSION);
            D3DPRESENT_PARAMETERS params = PresentParameters(32, 24, TRUE);
            IDirect3DDevice9* device = reinterpret_cast<IDirect3DDevice9*>(1);
            HRESULT hr = direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, TestWindow(),
                                                D3DCREATE_MIXED_VERTEXPROCESSING, &params,
                                                &device);
            fprintf(stderr, "%s\n", PlatformLastFailure());
            direct3d->Release();
            std::exit(hr == D3DERR_NOTAVAILABLE && device == nullptr ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "OpenGL 3.3 core is not available: ");
}

/*
=================
Raw GL between draws

GL used by hand between draws is contained by binding the target and invalidating after.
=================
*/

// A helper that draws with GL itself binds the current target in the device's coordinates,
// and after PlatformInvalidateGlState the device sends all its state again.
TEST_F(Device, RawGlUseIsContainedByBindAndInvalidate) {
    device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    D3DVIEWPORT9 viewport = {0, 0, 4, 2, 0.0f, 1.0f};
    device->SetViewport(&viewport);
    PlatformBindRenderTarget(device);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 4, 2);  // the top-left 4x2 pixels in the device's coordinates
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    std::vector<uint32_t> frame = Frame();
    EXPECT_EQ(frame[0], 0xFF00FF00u);
    EXPECT_EQ(frame[kWidth + 3], 0xFF00FF00u);
    EXPECT_EQ(frame[2 * kWidth], 0xFF000000u);

    // Leave GL in a state nothing of the device would choose.
    glUseProgram(0);
    glBindVertexArray(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ZERO, GL_ZERO);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT_AND_BACK);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glViewport(0, 0, 1, 1);
    glBindTexture(GL_TEXTURE_2D, 0);
    PlatformInvalidateGlState(device);

    viewport = {0, 0, kWidth, kHeight, 0.0f, 1.0f};
    device->SetViewport(&viewport);
    SolidColor(Rgba(0, 0, 1));
    device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    DrawQuad(0.5f);
    for (uint32_t pixel : Frame()) ASSERT_EQ(pixel, 0xFF0000FFu);
}

}  // namespace
