// The layer's fixed-function vertex colour and lighting against the platform's documented
// behaviour: tiny scenes drawn by a windowed device on a hidden window, read back pixel by pixel.
//
// Scenes use identity view and projection, so a mesh position is its clip position and its z
// is its depth. Colours are made exact by drawing lit with no lights: the vertex colour is
// then the material's emissive colour, its alpha the material's diffuse alpha.
#include "tests/support/layer_device_fixture.h"
#include "tests/support/layer_pixels.h"
#include "tests/support/layer_scene.h"

using namespace layer_scene;

namespace {

TEST_F(Device, UnlitIsWhiteWithoutVertexColoursAndTheVertexColourWithThem) {
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    DrawQuad(0.5f);
    EXPECT_EQ(Center(), 0xFFFFFFFFu);
    device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    DrawQuad(0.5f, colored);
    EXPECT_TRUE(ColorNear(Center(), 0.2f, 0.4f, 0.6f));
}

// With COLORVERTEX the lit diffuse colour comes from the vertex; without it, from the material.
TEST_F(Device, LitDiffuseComesFromTheVertexColourUnderColorVertex) {
    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = Rgba(1, 1, 1);
    light.Direction = D3DVECTOR{0, 0, 1};
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);
    D3DMATERIAL9 material = {};
    material.Diffuse = Rgba(1, 0, 0);
    device->SetMaterial(&material);
    for (BOOL colorVertex : {TRUE, FALSE}) {
        device->SetRenderState(D3DRS_COLORVERTEX, colorVertex);
        device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        DrawQuad(0.5f, colored);
        if (colorVertex) {
            EXPECT_TRUE(ColorNear(Center(), 0.2f, 0.4f, 0.6f));
        } else {
            EXPECT_TRUE(ColorNear(Center(), 1.0f, 0.0f, 0.0f));
        }
    }
}

// The quad lies at z = 0.5 facing -z; its corners are (+-1, +-1, 0.5). Material: diffuse white,
// ambient 0.5 grey, specular white with power 1.
TEST_F(Device, LightingFollowsTheFixedFunctionFormula) {
    const float third = 1.0f / 3.0f;
    const float root3 = std::sqrt(3.0f);
    // Blinn half-vector at every corner (local viewer at the origin, light along +z).
    const float nh = (1.0f + 1.0f / 1.5f * 0.5f) /
                     std::sqrt(2.0f * (1.0f / 1.5f) * (1.0f / 1.5f) +
                               (1.0f + 0.5f / 1.5f) * (1.0f + 0.5f / 1.5f));
    struct Case {
        const char* name;
        D3DLIGHTTYPE type;
        D3DCOLORVALUE diffuse, ambient, specular;
        D3DVECTOR position, direction;
        float range;
        DWORD globalAmbient;
        BOOL lightOn, specularOn, normalize;
        float scale;
        float r, g, b;
    };
    const Case cases[] = {
        {"directional head-on, direction not normalised", D3DLIGHT_DIRECTIONAL,
         Rgba(0.4f, 0.2f, 0.6f), Rgba(0, 0, 0), Rgba(0, 0, 0), {}, {0, 0, 2}, 0, 0, TRUE, FALSE,
         FALSE, 1, 0.4f, 0.2f, 0.6f},
        {"directional at 60 degrees", D3DLIGHT_DIRECTIONAL, Rgba(0.4f, 0.2f, 0.6f),
         Rgba(0, 0, 0), Rgba(0, 0, 0), {}, {0, -2 * root3, 2}, 0, 0, TRUE, FALSE, FALSE, 1,
         0.2f, 0.1f, 0.3f},
        {"directional from behind: light ambient only", D3DLIGHT_DIRECTIONAL, Rgba(1, 1, 1),
         Rgba(0.4f, 0.4f, 0.4f), Rgba(0, 0, 0), {}, {0, 0, -1}, 0, 0, TRUE, FALSE, FALSE, 1,
         0.2f, 0.2f, 0.2f},
        {"global ambient times material ambient", D3DLIGHT_DIRECTIONAL, Rgba(1, 1, 1),
         Rgba(0, 0, 0), Rgba(0, 0, 0), {}, {0, 0, 1}, 0, 0xFF663300, FALSE, FALSE, FALSE, 1,
         0.2f, 0.1f, 0.0f},
        {"point light inside its range, 1/d", D3DLIGHT_POINT, Rgba(0.9f, 0.6f, 0.3f),
         Rgba(0, 0, 0), Rgba(0, 0, 0), {0, 0, -0.5f}, {}, 1.8f, 0, TRUE, FALSE, FALSE, 1,
         0.9f * third, 0.6f * third, 0.3f * third},
        {"point light beyond its range gives nothing", D3DLIGHT_POINT, Rgba(0.9f, 0.6f, 0.3f),
         Rgba(0.4f, 0.4f, 0.4f), Rgba(0, 0, 0), {0, 0, -0.5f}, {}, 1.7f, 0, TRUE, FALSE, FALSE,
         1, 0, 0, 0},
        {"specular off", D3DLIGHT_DIRECTIONAL, Rgba(0, 0, 0), Rgba(0, 0, 0), Rgba(0.5f, 0.5f, 0.5f),
         {}, {0, 0, 1}, 0, 0, TRUE, FALSE, FALSE, 1, 0, 0, 0},
        {"specular on", D3DLIGHT_DIRECTIONAL, Rgba(0, 0, 0), Rgba(0, 0, 0), Rgba(0.5f, 0.5f, 0.5f),
         {}, {0, 0, 1}, 0, 0, TRUE, TRUE, FALSE, 1, 0.5f * nh, 0.5f * nh, 0.5f * nh},
        {"world scaled by 2, normals not renormalised", D3DLIGHT_DIRECTIONAL,
         Rgba(0.8f, 0.8f, 0.8f), Rgba(0, 0, 0), Rgba(0, 0, 0), {}, {0, 0, 1}, 0, 0, TRUE, FALSE,
         FALSE, 2, 0.4f, 0.4f, 0.4f},
        {"world scaled by 2, normals renormalised", D3DLIGHT_DIRECTIONAL, Rgba(0.8f, 0.8f, 0.8f),
         Rgba(0, 0, 0), Rgba(0, 0, 0), {}, {0, 0, 1}, 0, 0, TRUE, FALSE, TRUE, 2, 0.8f, 0.8f,
         0.8f},
    };
    D3DMATERIAL9 material = {Rgba(1, 1, 1), Rgba(0.5f, 0.5f, 0.5f), Rgba(1, 1, 1), Rgba(0, 0, 0),
                             1.0f};
    device->SetMaterial(&material);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    for (const Case& c : cases) {
        D3DLIGHT9 light = {};
        light.Type = c.type;
        light.Diffuse = c.diffuse;
        light.Ambient = c.ambient;
        light.Specular = c.specular;
        light.Position = c.position;
        light.Direction = c.direction;
        light.Range = c.range;
        light.Attenuation1 = c.type == D3DLIGHT_POINT ? 1.0f : 0.0f;
        device->SetLight(0, &light);
        device->LightEnable(0, c.lightOn);
        device->SetRenderState(D3DRS_AMBIENT, c.globalAmbient);
        device->SetRenderState(D3DRS_SPECULARENABLE, c.specularOn);
        device->SetRenderState(D3DRS_NORMALIZENORMALS, c.normalize);
        device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        DrawQuad(0.5f, nullptr, 1.0f, c.scale);
        // Every corner is lit alike, so the whole quad has one colour.
        std::vector<uint32_t> frame = Frame();
        EXPECT_TRUE(ColorNear(frame[(kHeight / 2) * kWidth + kWidth / 2], c.r, c.g, c.b))
            << c.name;
        EXPECT_TRUE(ColorNear(frame[0], c.r, c.g, c.b)) << c.name << " (corner)";
    }
}

}  // namespace
