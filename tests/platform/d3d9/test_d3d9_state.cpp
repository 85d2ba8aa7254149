// Draws that cannot change the target are dropped before OpenGL: for each blend, write mask and
// depth state, and for geometry around and outside the view volume, the picture (and what the
// depth buffer then hides) is the same with and without the drop, and exactly the draws that
// change nothing are dropped.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/layer_scene.h"
#include "tests/support/layer_pixels.h"
#include "tests/support/layer_quad.h"

namespace {

// The colour write mask; the app never sets it, so the layer's enumeration does not name it.
const D3DRENDERSTATETYPE kColourWriteEnable = static_cast<D3DRENDERSTATETYPE>(168);

struct Case {
    const char* what;
    DWORD blendEnable, source, dest, op, factor;
    DWORD zEnable, zWrite, colourWrite;
    bool dropped;
};

const Case kCases[] = {
    {"factor 0 added to the destination, no depth", TRUE, D3DBLEND_BLENDFACTOR, D3DBLEND_ONE,
     D3DBLENDOP_ADD, 0x00000000, D3DZB_FALSE, TRUE, 0xF, true},
    {"factor 1/255: the faintest cloud still adds", TRUE, D3DBLEND_BLENDFACTOR, D3DBLEND_ONE,
     D3DBLENDOP_ADD, 0x01010101, D3DZB_FALSE, TRUE, 0xF, false},
    {"factor 0 but the depth is written", TRUE, D3DBLEND_BLENDFACTOR, D3DBLEND_ONE,
     D3DBLENDOP_ADD, 0x00000000, D3DZB_TRUE, TRUE, 0xF, false},
    {"zero plus destination, depth tested but not written", TRUE, D3DBLEND_ZERO, D3DBLEND_ONE,
     D3DBLENDOP_ADD, 0xFFFFFFFF, D3DZB_TRUE, FALSE, 0xF, true},
    {"one minus a white factor, destination kept by a white factor", TRUE,
     D3DBLEND_INVBLENDFACTOR, D3DBLEND_BLENDFACTOR, D3DBLENDOP_ADD, 0xFFFFFFFF, D3DZB_FALSE,
     TRUE, 0xF, true},
    {"destination minus nothing", TRUE, D3DBLEND_ZERO, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT,
     0xFFFFFFFF, D3DZB_FALSE, TRUE, 0xF, true},
    {"nothing minus the destination", TRUE, D3DBLEND_ZERO, D3DBLEND_ONE, D3DBLENDOP_SUBTRACT,
     0xFFFFFFFF, D3DZB_FALSE, TRUE, 0xF, false},
    {"the larger of source and destination", TRUE, D3DBLEND_ZERO, D3DBLEND_ONE,
     D3DBLENDOP_MAX, 0xFFFFFFFF, D3DZB_FALSE, TRUE, 0xF, false},
    {"blending off: the factors do not apply", FALSE, D3DBLEND_ZERO, D3DBLEND_ONE,
     D3DBLENDOP_ADD, 0xFFFFFFFF, D3DZB_FALSE, TRUE, 0xF, false},
    {"no colour channel written, no depth", FALSE, D3DBLEND_ONE, D3DBLEND_ZERO,
     D3DBLENDOP_ADD, 0xFFFFFFFF, D3DZB_FALSE, TRUE, 0x0, true},
    {"a half-grey factor", TRUE, D3DBLEND_BLENDFACTOR, D3DBLEND_ONE, D3DBLENDOP_ADD,
     0x80808080, D3DZB_FALSE, TRUE, 0xF, false},
};

void Reset(IDirect3DDevice9* device) {
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    device->SetRenderState(D3DRS_BLENDFACTOR, 0xFFFFFFFF);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    device->SetRenderState(kColourWriteEnable, 0xF);
    D3DMATRIX identity = layer_scene::Identity();
    device->SetTransform(D3DTS_WORLD, &identity);
}

// The primitives that reach OpenGL while `draw` runs.
template <typename Draw>
GLuint64 PrimitivesReachingGl(Draw draw) {
    GLuint query = 0;
    glGenQueries(1, &query);
    PlatformFlushDraws();  // the query counts the draw's primitives alone
    glBeginQuery(GL_PRIMITIVES_GENERATED, query);
    draw();
    PlatformFlushDraws();
    glEndQuery(GL_PRIMITIVES_GENERATED);
    GLuint64 primitives = 0;
    glGetQueryObjectui64v(query, GL_QUERY_RESULT, &primitives);
    glDeleteQueries(1, &query);
    return primitives;
}

void ExpectSamePicture(const Image& sent, const Image& skipped, const char* what) {
    ASSERT_EQ(sent.pixels.size(), skipped.pixels.size()) << what;
    EXPECT_EQ(std::memcmp(sent.pixels.data(), skipped.pixels.data(),
                          sent.pixels.size() * sizeof(Bgra)),
              0)
        << what;
}

// A background, the case's quad in front of it (depth 0.3), then a probe quad at depth 0.4
// over everything: the probe shows wherever the case's quad wrote no depth. Returns the
// primitives that reached OpenGL in the case's draw.
GLuint64 DrawCase(IDirect3DDevice9* device, const Case& c, Image* picture) {
    Reset(device);
    device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF406080, 1.0f, 0);
    DrawQuad(device, -1.0f, 1.0f, 0.0f, -1.0f, 0xFF20A020);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, c.blendEnable);
    device->SetRenderState(D3DRS_SRCBLEND, c.source);
    device->SetRenderState(D3DRS_DESTBLEND, c.dest);
    device->SetRenderState(D3DRS_BLENDOP, c.op);
    device->SetRenderState(D3DRS_BLENDFACTOR, c.factor);
    device->SetRenderState(D3DRS_ZENABLE, c.zEnable);
    device->SetRenderState(D3DRS_ZWRITEENABLE, c.zWrite);
    device->SetRenderState(kColourWriteEnable, c.colourWrite);
    D3DMATRIX nearer = layer_scene::ScaleThenMove(1, 1, 1, 0, 0, -0.2f);
    device->SetTransform(D3DTS_WORLD, &nearer);
    GLuint64 primitives =
        PrimitivesReachingGl([&] { DrawQuad(device, -0.5f, 0.5f, 0.5f, -0.5f, 0xFFC04020); });
    Reset(device);
    D3DMATRIX probe = layer_scene::ScaleThenMove(1, 1, 1, 0, 0, -0.1f);
    device->SetTransform(D3DTS_WORLD, &probe);
    DrawQuad(device, -0.75f, 0.75f, 0.75f, -0.75f, 0xFF8080FF);
    Reset(device);
    *picture = ReadBackBuffer(device);
    return primitives;
}

TEST(IdleDraws, AreDroppedExactlyWhenThePictureStaysTheSame) {
    IDirect3DDevice9* device = CreateLayerTestDevice();
    ASSERT_NE(device, nullptr) << PlatformLastFailure();
    for (const Case& c : kCases) {
        Image sent, skipped;
        platformSendIdleDraws = true;
        GLuint64 sentPrimitives = DrawCase(device, c, &sent);
        platformSendIdleDraws = false;
        GLuint64 skippedPrimitives = DrawCase(device, c, &skipped);
        EXPECT_EQ(sentPrimitives, 2u) << c.what;
        EXPECT_EQ(skippedPrimitives, c.dropped ? 0u : 2u) << c.what;
        ExpectSamePicture(sent, skipped, c.what);
    }
}

// A 0.2 x 0.2 quad at depth 0.5 moved by (x, y, z) in clip space (identity view and projection),
// drawn with its box, as a mesh's draw is.
struct Placement {
    const char* what;
    float x, y, z;
    bool dropped;
};

const Placement kPlacements[] = {
    {"in the middle", 0.0f, 0.0f, 0.0f, false},
    {"across the left edge", -1.0f, 0.0f, 0.0f, false},
    {"left of the view", -1.5f, 0.0f, 0.0f, true},
    {"right of the view", 1.5f, 0.0f, 0.0f, true},
    {"above the view", 0.0f, 1.5f, 0.0f, true},
    {"below the view", 0.0f, -1.5f, 0.0f, true},
    {"nearer than the near plane", 0.0f, 0.0f, -0.6f, true},
    {"beyond the far plane", 0.0f, 0.0f, 0.6f, true},
    // 800 pixels across: a pixel is 0.0025. Within a pixel of the edge the draw is kept (the
    // geometry moves by half a pixel), four pixels out it is dropped.
    {"a third of a pixel left of the view", -1.1008f, 0.0f, 0.0f, false},
    {"four pixels left of the view", -1.11f, 0.0f, 0.0f, true},
    {"outside the left and the top planes, over the corner", -1.05f, 1.05f, 0.0f, false},
    {"outside the left and the top planes, beyond the corner", -1.2f, 1.2f, 0.0f, true},
};

GLuint64 DrawPlacement(IDirect3DDevice9* device, const Placement& c, Image* picture) {
    Reset(device);
    device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF406080, 1.0f, 0);
    D3DMATRIX moved = layer_scene::ScaleThenMove(1, 1, 1, c.x, c.y, c.z);
    device->SetTransform(D3DTS_WORLD, &moved);
    GLuint64 primitives = PrimitivesReachingGl(
        [&] { DrawQuad(device, -0.1f, 0.1f, 0.1f, -0.1f, 0xFFC04020, true); });
    Reset(device);
    *picture = ReadBackBuffer(device);
    return primitives;
}

TEST(IdleDraws, OutsideTheViewVolumeAreDroppedAndThePictureStaysTheSame) {
    IDirect3DDevice9* device = CreateLayerTestDevice();
    ASSERT_NE(device, nullptr) << PlatformLastFailure();
    for (const Placement& c : kPlacements) {
        Image sent, skipped;
        platformSendIdleDraws = true;
        DrawPlacement(device, c, &sent);
        platformSendIdleDraws = false;
        GLuint64 primitives = DrawPlacement(device, c, &skipped);
        EXPECT_EQ(primitives, c.dropped ? 0u : 2u) << c.what;
        ExpectSamePicture(sent, skipped, c.what);
    }
}

}  // namespace
