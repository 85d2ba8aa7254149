// The layer's Direct3D 9 textures against the platform's documented behaviour: texel rows and
// alpha, address modes, the upload queue, and render-target textures; tiny scenes drawn by a
// windowed device on a hidden window, read back pixel by pixel.
//
// Scenes use identity view and projection, so a mesh position is its clip position and its z
// is its depth. Colours are made exact by drawing lit with no lights: the vertex colour is
// then the material's emissive colour, its alpha the material's diffuse alpha.
#include <string>
#include <vector>

#include "tests/support/layer_device_fixture.h"
#include "tests/support/layer_pixels.h"
#include "tests/support/layer_scene.h"

using namespace layer_scene;

namespace {

// Texture coordinate (0, 0) is the top-left texel of the image's first row. The pixels read lie
// amid the quarters of the quad: the corner pixels' centres sample texel edges (pixel centres
// lie on integer coordinates), where wrapping may pick the opposite texel.
TEST_F(Device, TextureRowsRunTopFirstAndModulateTheDiffuseColour) {
    IDirect3DTexture9* texture =
        MakeTexture(2, 2, D3DFMT_X8R8G8B8, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
    device->SetTexture(0, texture);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    DrawQuad(0.5f);
    const UINT left = kWidth / 4, right = kWidth * 3 / 4;
    const UINT top = kHeight / 4 * kWidth, bottom = kHeight * 3 / 4 * kWidth;
    std::vector<uint32_t> frame = Frame();
    EXPECT_EQ(frame[top + left], 0xFFFF0000u);
    EXPECT_EQ(frame[top + right], 0xFF00FF00u);
    EXPECT_EQ(frame[bottom + left], 0xFF0000FFu);
    EXPECT_EQ(frame[bottom + right], 0xFFFFFFFFu);

    SolidColor(Rgba(0.5f, 0.25f, 1.0f));
    DrawQuad(0.5f);
    frame = Frame();
    EXPECT_TRUE(ColorNear(frame[top + left], 0.5f, 0.0f, 0.0f));
    EXPECT_TRUE(ColorNear(frame[bottom + right], 0.5f, 0.25f, 1.0f));
}

// Alpha is the texture's alone: a diffuse alpha of 0.5 does not halve it.
TEST_F(Device, TextureAlphaIsTheAlphaThatBlends) {
    IDirect3DTexture9* texture = MakeTexture(1, 1, D3DFMT_A8R8G8B8, {0x40FFFFFF});
    device->SetTexture(0, texture);
    SolidColor(Rgba(1, 1, 1), 0.5f);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    DrawQuad(0.5f);
    EXPECT_TRUE(ColorNear(Center(), 0x40 / 255.0f, 0x40 / 255.0f, 0x40 / 255.0f));
}

// Texture coordinates 0..2 across the quad: wrapping repeats the image, clamping stretches its
// last column and row.
TEST_F(Device, AddressModesWrapOrClampBeyondOne) {
    ID3DXMesh* tiled = LoadFixtureMesh(device, "quad_tiled.x");
    ASSERT_NE(tiled, nullptr) << PlatformLastFailure();
    IDirect3DTexture9* texture =
        MakeTexture(2, 2, D3DFMT_X8R8G8B8, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
    device->SetTexture(0, texture);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    struct Case {
        DWORD address;
        uint32_t columns[4];  // along the first texel row, a quarter of the width each
    };
    const Case cases[] = {
        {D3DTADDRESS_WRAP, {0xFFFF0000, 0xFF00FF00, 0xFFFF0000, 0xFF00FF00}},
        {D3DTADDRESS_CLAMP, {0xFFFF0000, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00}},
    };
    for (const Case& c : cases) {
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, c.address);
        device->SetSamplerState(0, D3DSAMP_ADDRESSV, c.address);
        device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        DrawQuad(0.5f, tiled);
        std::vector<uint32_t> frame = Frame();
        for (UINT column = 0; column < 4; ++column)
            EXPECT_EQ(frame[kHeight / 8 * kWidth + column * kWidth / 4 + kWidth / 8],
                      c.columns[column])
                << "address mode " << c.address << " column " << column;
    }
    tiled->Release();
}

// The queue writes in the order of queueing, each upload once, and an image released while
// queued has its data dropped unwritten, wherever it stands in the queue.
std::vector<std::string> uploadLog;

void LogFill(PlatformTextureImpl*, UINT, UINT, UINT, void* data) {
    uploadLog.push_back(std::string("fill ") + static_cast<const char*>(data));
}

void LogDrop(void* data) {
    uploadLog.push_back(std::string("drop ") + static_cast<const char*>(data));
}

TEST_F(Device, QueuedUploadsRunInOrderOnceEachAndDieWithTheirImage) {
    static const char* const names[] = {"a", "b", "c"};
    const struct {
        int released;  // -1: none
        std::vector<std::string> log;
    } cases[] = {
        {-1, {"fill a", "drop a", "fill b", "drop b", "fill c", "drop c"}},
        {0, {"drop a", "fill b", "drop b", "fill c", "drop c"}},
        {1, {"drop b", "fill a", "drop a", "fill c", "drop c"}},
        {2, {"drop c", "fill a", "drop a", "fill b", "drop b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.released);
        uploadLog.clear();
        IDirect3DTexture9* queued[3] = {};
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(D3DXCreateTexture(device, 4, 4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED,
                                        &queued[i]),
                      D3D_OK);
            PlatformQueueUpload(queued[i]->impl, LogFill, LogDrop, const_cast<char*>(names[i]));
        }
        if (c.released >= 0) {
            queued[c.released]->Release();
            queued[c.released] = nullptr;
        }
        PlatformCompleteUploads();
        // The queue is empty and whole: one more goes through alone.
        PlatformQueueUpload(queued[c.released == 0 ? 1 : 0]->impl, LogFill, LogDrop,
                            const_cast<char*>("again"));
        PlatformCompleteUploads();
        std::vector<std::string> expected = c.log;
        expected.insert(expected.end(), {"fill again", "drop again"});
        EXPECT_EQ(uploadLog, expected);
        for (IDirect3DTexture9* texture : queued)
            if (texture) texture->Release();
    }
}

/*
=================
Render targets

Drawing into a texture's level, and the viewport reset that comes with a new target.
=================
*/

TEST_F(Device, RenderTargetTextureTakesTheDrawingAndResetsTheViewport) {
    D3DDISPLAYMODE mode = {};
    ASSERT_EQ(device->GetDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTexture(device, 16, 8, 1, D3DUSAGE_RENDERTARGET, mode.Format,
                                D3DPOOL_DEFAULT, &texture),
              D3D_OK);
    textures.push_back(texture);
    EXPECT_EQ(texture->GetLevelCount(), 1u);
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &surface), D3D_OK);
    surfaces.push_back(surface);
    D3DSURFACE_DESC desc = {};
    surface->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 16u);
    EXPECT_EQ(desc.Height, 8u);
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(desc.Usage, static_cast<DWORD>(D3DUSAGE_RENDERTARGET));
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);

    IDirect3DSurface9* backBuffer = nullptr;
    device->GetRenderTarget(0, &backBuffer);
    device->Clear(0, NULL, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    ASSERT_EQ(device->SetRenderTarget(0, surface), D3D_OK);
    D3DVIEWPORT9 viewport = {};
    device->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, 16u);
    EXPECT_EQ(viewport.Height, 8u);
    IDirect3DSurface9* current = nullptr;
    device->GetRenderTarget(0, &current);
    EXPECT_EQ(current, surface);
    current->Release();
    device->Clear(0, NULL, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    for (uint32_t pixel : ReadPixels(surface)) ASSERT_EQ(pixel, 0xFFFF0000u);

    device->SetRenderTarget(0, backBuffer);
    device->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, kWidth);
    for (uint32_t pixel : Frame()) ASSERT_EQ(pixel, 0xFF0000FFu);
    backBuffer->Release();
}

}  // namespace
