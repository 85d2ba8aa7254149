// Batched draws (platform/d3d9/batch.h) give the same bytes as draws sent one by one: the app's
// own frames over the real assets, and draws whose batch must be sent before something else
// reaches GL.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "app/frame.h"
#include "tests/support/app_fixture.h"
#include "flight/camera.h"
#include "tests/support/flight_fixture.h"
#include "gfx/assets.h"
#include "gfx/device.h"
#include "gfx/lights.h"
#include "platform/d3d9/batch.h"
#include "scene/backdrop.h"
#include "scene/dust_field.h"
#include "scene/dust_particle.h"
#include "scene/dust_stage.h"
#include "scene/warp.h"
#include "state/settings.h"

namespace {

const std::string runDir = RUN_DIR;

// Bytes that differ between two pictures of one size.
long DifferingBytes(const Image& a, const Image& b) {
    long count = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        const uint8_t* x = &a.pixels[i].b;
        const uint8_t* y = &b.pixels[i].b;
        for (int c = 0; c < 4; ++c) count += x[c] != y[c];
    }
    return count;
}

void ClearDustField() {
    for (DustParticle* particle : dustParticles) delete particle;
    dustParticles.clear();
}

// Runs draw once batched and once one by one; both pictures, and the GL draw calls, the draws
// that reached GL's side and the draws sent without their depth test in the batched run (one
// by one, none is: each goes to GL before the next call is seen).
struct BothWays {
    Image batched, single;
    long glDraws, drawsSent, depthTestsLeftOut;
};

BothWays DrawBothWays(const std::function<void()>& draw) {
    BothWays both;
    long glDraws = platformGlDrawCalls, sent = platformDrawsSent;
    long leftOut = platformDepthTestsLeftOut;
    draw();
    both.batched = ReadBackBuffer(device);
    both.glDraws = platformGlDrawCalls - glDraws;
    both.drawsSent = platformDrawsSent - sent;
    both.depthTestsLeftOut = platformDepthTestsLeftOut - leftOut;
    platformDrawOneByOne = true;
    draw();
    both.single = ReadBackBuffer(device);
    platformDrawOneByOne = false;
    return both;
}

/*
=================
The app's frames

The app's own scene over the real assets, at the views where batches form and break.
=================
*/

// The real nine assets, lights, standing states and the dust field from the benchmark's seed.
class BatchedFrames : public ::testing::Test {
protected:
    std::string previous;
    int savedCount = dustCount;

    void SetUp() override {
        ASSERT_TRUE(UseTestDevice()) << PlatformLastFailure();
        ResetFlightState();
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        previous = cwd;
        ASSERT_EQ(chdir(runDir.c_str()), 0);
        ASSERT_TRUE(LoadAssets()) << PlatformLastFailure();
        SetupLights();
        SetStandingStates();
        srand(1797917053u);
        CreateDustField();
    }
    void TearDown() override {
        ClearDustField();
        ReleaseAppAssets();
        dustCount = savedCount;
        ResetFlightState();
        if (!previous.empty()) { EXPECT_EQ(chdir(previous.c_str()), 0); }
    }

    // The frame's scene (backdrop, dust) with the clouds where they are now, both ways.
    BothWays Scene() {
        // What the stages move on (the clouds, the warp) is put back before each drawing.
        std::vector<std::pair<D3DXVECTOR3, D3DXVECTOR3>> places;
        for (DustParticle* p : dustParticles) places.push_back({p->center, p->rotation});
        const float fov = fovDegrees, step = warpStep;
        UpdateCamera();
        auto draw = [&] {
            for (size_t i = 0; i < places.size(); ++i) {
                dustParticles[i]->center = places[i].first;
                dustParticles[i]->rotation = places[i].second;
            }
            fovDegrees = fov;
            warpStep = step;
            device->BeginScene();
            device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
            DrawFrameScene();
            device->EndScene();
        };
        return DrawBothWays(draw);
    }
};

// The opening warp's first frame (the one the parity check compares), normal flight, a turn
// through the field and a view from inside it, where faded clouds break the batches.
TEST_F(BatchedFrames, AreTheSameBytesAsDrawsOneByOne) {
    struct View {
        const char* what;
        float fov, yaw, pitch;
        int frames;  // turned for this many frames first
        bool inside;
        bool clouds;  // the dust is drawn (the warp's gate keeps it out of the first frames)
    };
    const View views[] = {
        {"the warp's first frame", 179.95f, 0.0f, 0.0f, 0, false, false},
        {"normal flight", 60.0f, 0.0f, 0.0f, 0, false, true},
        {"turned right and down", 60.0f, 0.05f, 0.02f, 20, false, true},
        {"turned further", 60.0f, 0.05f, 0.02f, 40, false, true},
        {"inside the field", 60.0f, 0.0f, 0.0f, 0, true, true},
    };
    for (const View& v : views) {
        fovDegrees = v.fov;
        yawRate = v.yaw;
        pitchRate = v.pitch;
        for (int i = 0; i < v.frames; ++i) TurnViewMatrix();
        if (v.inside) {
            // Clouds from 150 to 380 units ahead: the nearer ones faded out, some half faded.
            D3DXVECTOR3 eye(-position.x, -position.y, -position.z);
            for (int i = 0; i < 40; ++i)
                dustParticles[i]->center = eye + (150.0f + 6.0f * i) * axisForward +
                                           (float)(i % 5 - 2) * 60.0f * axisRight;
        }
        BothWays both = Scene();
        EXPECT_EQ(DifferingBytes(both.batched, both.single), 0) << v.what;
        // The star sphere, inside the galaxy's and followed by the depth clear, goes untested.
        EXPECT_EQ(both.depthTestsLeftOut, 1) << v.what;
        if (v.clouds) {
            EXPECT_LT(both.glDraws * 4, both.drawsSent) << v.what << ": the clouds were not batched";
        }
    }
}

// A depth test is left out only where it cannot fail and its writes die at once: the star
// sphere inside the galaxy's with the depth clear next. Drawn in another order, seen from too
// far off their centre, or with a depth-tested draw before the clear, every draw keeps its test,
// and the pictures are those of draws sent one by one.
TEST_F(BatchedFrames, ADepthTestIsLeftOutOnlyWhereItCannotFail) {
    struct Case {
        const char* what;
        bool starsFirst;   // the star sphere, then the galaxy's, farther, which must stay hidden
        float eyeShift;    // the spheres' centre this far off the eye (world units)
        bool testedAfter;  // the galaxy's again, depth-tested, before the clear
        long leftOut;
    };
    const Case cases[] = {
        {"the backdrop's order", false, 0.0f, false, 1},
        {"the stars first", true, 0.0f, false, 0},
        {"the eye half the star sphere's radius off its centre", false, 4500.0f, false, 0},
        {"a depth-tested draw before the clear", false, 0.0f, true, 0},
    };
    fovDegrees = 60.0f;
    UpdateCamera();
    for (const Case& c : cases) {
        auto draw = [&] {
            device->BeginScene();
            device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
            ApplyProjection();
            D3DXMATRIX world;
            BuildBackdropWorld(&world);
            world._41 += c.eyeShift;
            device->SetTransform(D3DTS_WORLD, &world);
            device->SetRenderState(D3DRS_LIGHTING, FALSE);
            device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
            device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
            ID3DXMesh* first = c.starsFirst ? skyMesh : billboardMesh;
            ID3DXMesh* second = c.starsFirst ? billboardMesh : skyMesh;
            device->SetTexture(0, textures[c.starsFirst ? 0 : 1]);
            first->DrawSubset(0);
            device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCCOLOR);
            device->SetTexture(0, textures[c.starsFirst ? 1 : 0]);
            second->DrawSubset(0);
            if (c.testedAfter) {
                device->SetTexture(0, textures[2]);
                billboardMesh->DrawSubset(0);
            }
            device->Clear(0, NULL, D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
            device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
            device->EndScene();
        };
        BothWays both = DrawBothWays(draw);
        EXPECT_EQ(DifferingBytes(both.batched, both.single), 0) << c.what;
        EXPECT_EQ(both.depthTestsLeftOut, c.leftOut) << c.what;
    }
}

/*
=================
What a batch must be sent before

Anything that reaches GL between two draws of one batch sends the batch first.
=================
*/

// Two copies of a double-sided quad mesh side by side under one state, with something between
// the two draws that the first must not see (or must be under).
class BatchBoundaries : public ::testing::Test {
protected:
    ID3DXMesh* mesh = nullptr;
    IDirect3DTexture9* texture = nullptr;
    std::string folder;

    void SetUp() override {
        ASSERT_TRUE(UseTestDevice()) << PlatformLastFailure();
        mesh = layer_scene::LoadFixtureMesh(device, "double_quad.x");
        ASSERT_NE(mesh, nullptr) << PlatformLastFailure();
        folder = MakeScratchFolder("batch_boundaries");
        texture = SolidTexture(folder, 200, 100, 50);
        ASSERT_NE(texture, nullptr) << PlatformLastFailure();
    }
    void TearDown() override {
        if (mesh) mesh->Release();
        if (texture) texture->Release();
        D3DMATRIX identity = layer_scene::Identity();
        device->SetTransform(D3DTS_VIEW, &identity);
        device->SetTransform(D3DTS_PROJECTION, &identity);
        const D3DVIEWPORT9 full = {0, 0, 800, 600, 0.0f, 1.0f};
        device->SetViewport(&full);
        if (!folder.empty()) { EXPECT_EQ(system(("rm -rf '" + folder + "'").c_str()), 0); }
    }

    void DrawAt(float x) {
        D3DMATRIX world = layer_scene::ScaleThenMove(0.4f, 0.4f, 1.0f, x, 0.0f, 0.5f);
        device->SetTransform(D3DTS_WORLD, &world);
        mesh->DrawSubset(0);
    }

    // Both quads with `between` after the first, into a cleared target, unlit and textured.
    void Draw(const std::function<void()>& between) {
        D3DMATRIX identity = layer_scene::Identity();
        device->SetTransform(D3DTS_VIEW, &identity);
        device->SetTransform(D3DTS_PROJECTION, &identity);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
        device->SetTexture(0, texture);
        device->BeginScene();
        device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        DrawAt(-0.5f);
        between();
        DrawAt(0.5f);
        device->EndScene();
        device->SetTexture(0, NULL);
    }
};

TEST_F(BatchBoundaries, WhatComesBetweenTwoDrawsSeesTheFirstAndOnlyTheFirst) {
    const std::vector<uint32_t> blue(16 * 16, 0xFF0000FFu);  // the texture's one level
    struct Case {
        const char* what;
        std::function<void()> between;
    };
    const Case cases[] = {
        {"nothing: the two draws are one batch", [] {}},
        {"the texture rewritten",
         [&] { ASSERT_EQ(PlatformWriteTextureLevel(texture, 0, blue.data(), 16 * 4), D3D_OK); }},
        {"a clear of a rectangle over the first quad",
         [] {
             D3DRECT left = {100, 200, 300, 400};
             device->Clear(1, &left, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
         }},
        {"the mesh's vertices moved",
         [&] {
             void* vertices = nullptr;
             ASSERT_EQ(mesh->LockVertexBuffer(0, &vertices), D3D_OK);
             float* position = static_cast<float*>(vertices);
             position[1] += 0.5f;  // the first corner up
             mesh->UnlockVertexBuffer();
         }},
        {"text, then another viewport",
         [] {
             RECT line = {20, 20, 200, 40};
             font->DrawTextA(NULL, "Batch 1", -1, &line, DT_NOCLIP, 0xFFFFFF00);
             const D3DVIEWPORT9 corner = {400, 300, 400, 300, 0.0f, 1.0f};
             device->SetViewport(&corner);
             font->DrawTextA(NULL, "Batch 2", -1, &line, DT_NOCLIP, 0xFFFFFF00);
         }},
    };
    ASSERT_TRUE(CreateHudFont());
    for (const Case& c : cases) {
        // Each case starts from the same mesh, texture and viewport.
        mesh->Release();
        mesh = layer_scene::LoadFixtureMesh(device, "double_quad.x");
        texture->Release();
        texture = SolidTexture(folder, 200, 100, 50);
        std::vector<Image> pictures;
        for (int oneByOne = 0; oneByOne < 2; ++oneByOne) {
            platformDrawOneByOne = oneByOne != 0;
            const D3DVIEWPORT9 full = {0, 0, 800, 600, 0.0f, 1.0f};
            device->SetViewport(&full);
            Draw(c.between);
            pictures.push_back(ReadBackBuffer(device));
            mesh->Release();
            mesh = layer_scene::LoadFixtureMesh(device, "double_quad.x");
            texture->Release();
            texture = SolidTexture(folder, 200, 100, 50);
        }
        platformDrawOneByOne = false;
        EXPECT_EQ(DifferingBytes(pictures[0], pictures[1]), 0) << c.what;
        // A released mesh's vertex array is forgotten: drivers that give its name to the next
        // vertex array would otherwise draw that one's instances without their attributes.
        EXPECT_LE(device->impl->instancedArrayCount, 1) << c.what;
    }
    font->Release();
    font = NULL;
}

}  // namespace
