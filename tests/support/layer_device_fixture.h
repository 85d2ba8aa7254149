// The fixture of the layer's device tests: a small windowed device on the hidden test window,
// with identity view and projection (so a mesh position is its clip position and its z its
// depth), the fixture quads, and the frame read back. Colours are made exact by drawing lit
// with no lights: the vertex colour is then the material's emissive colour (SolidColor).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/support/layer_pixels.h"
#include "tests/support/layer_scene.h"

namespace layer_scene {

constexpr UINT kWidth = 32, kHeight = 24;

class Device : public ::testing::Test {
protected:
    void SetUp() override {
        device = CreateTestDevice(kWidth, kHeight);
        ASSERT_NE(device, nullptr) << PlatformLastFailure();
        quad = LoadFixtureMesh(device, "quad.x");
        colored = LoadFixtureMesh(device, "quad_colored.x");
        ASSERT_NE(quad, nullptr) << PlatformLastFailure();
        ASSERT_NE(colored, nullptr) << PlatformLastFailure();
        D3DMATRIX identity = Identity();
        device->SetTransform(D3DTS_VIEW, &identity);
        device->SetTransform(D3DTS_PROJECTION, &identity);
    }

    void TearDown() override {
        for (ID3DXMesh* mesh : {quad, colored})
            if (mesh) mesh->Release();
        for (IDirect3DTexture9* texture : textures) texture->Release();
        for (IDirect3DSurface9* surface : surfaces) surface->Release();
        // Everything made on the device is given back: the device ends with the last release.
        if (device) {
            EXPECT_EQ(device->Release(), 0u);
        }
    }

    // The current render target, read back.
    std::vector<uint32_t> Frame(UINT* width = nullptr) {
        IDirect3DSurface9* target = nullptr;
        device->GetRenderTarget(0, &target);
        std::vector<uint32_t> pixels = ReadPixels(target, width);
        target->Release();
        return pixels;
    }

    uint32_t Center() {
        UINT width = 0;
        std::vector<uint32_t> pixels = Frame(&width);
        UINT height = static_cast<UINT>(pixels.size()) / width;
        return pixels[(height / 2) * width + width / 2];
    }

    // Lit, no lights: the colour is exactly `emissive`, the alpha `alpha`.
    void SolidColor(D3DCOLORVALUE emissive, float alpha = 1.0f) {
        device->SetRenderState(D3DRS_LIGHTING, TRUE);
        for (DWORD i = 0; i < 8; ++i) device->LightEnable(i, FALSE);
        device->SetRenderState(D3DRS_AMBIENT, 0);
        D3DMATERIAL9 material = {};
        material.Diffuse.a = alpha;
        material.Emissive = emissive;
        device->SetMaterial(&material);
    }

    void DrawQuad(float z, ID3DXMesh* mesh = nullptr, float scaleX = 1.0f, float scale = 1.0f) {
        D3DMATRIX world = ScaleThenMove(scaleX * scale, scale, scale, 0.0f, 0.0f, z);
        device->SetTransform(D3DTS_WORLD, &world);
        (mesh ? mesh : quad)->DrawSubset(0);
    }

    IDirect3DTexture9* MakeTexture(UINT width, UINT height, D3DFORMAT format,
                                   const std::vector<uint32_t>& pixels) {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(D3DXCreateTexture(device, width, height, 1, 0, format, D3DPOOL_MANAGED,
                                    &texture),
                  D3D_OK);
        EXPECT_EQ(PlatformWriteTextureLevel(texture, 0, pixels.data(), width * 4), D3D_OK);
        textures.push_back(texture);
        return texture;
    }

    IDirect3DDevice9* device = nullptr;
    ID3DXMesh* quad = nullptr;
    ID3DXMesh* colored = nullptr;
    std::vector<IDirect3DTexture9*> textures;
    std::vector<IDirect3DSurface9*> surfaces;
};

}  // namespace layer_scene
