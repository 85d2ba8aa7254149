// The font of the layer: the overlay's number format, where a line lands, its colour, and the
// device state around a text draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "state/settings.h"
#include "tests/support/layer_scene.h"
#include "tests/support/layer_pixels.h"
#include "tests/support/layer_quad.h"
#include "overlay/hud.h"
#include "platform/d3dx9/font.h"
#include "platform/failure/failure.h"

namespace {

IDirect3DDevice9* testDevice;
ID3DXFont* testFont;

class LayerText : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        testDevice = CreateLayerTestDevice();
        if (!testDevice) return;
        testFont = layer_scene::CreateTestFont(testDevice);
    }
    void SetUp() override {
        ASSERT_NE(testDevice, nullptr) << PlatformLastFailure();
        ASSERT_NE(testFont, nullptr) << PlatformLastFailure();
    }
};

// The box of the pixels brighter than a threshold in any channel (right/bottom inclusive).
struct LitBox {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1, peak = 0;
};

LitBox FindLit(const Image& image, int x0, int y0, int x1, int y1, int threshold = 40) {
    LitBox box;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const Bgra& p = image.At(x, y);
            int level = std::max({p.r, p.g, p.b});
            box.peak = std::max(box.peak, level);
            if (level <= threshold) continue;
            box.left = std::min(box.left, x);
            box.right = std::max(box.right, x);
            box.top = std::min(box.top, y);
            box.bottom = std::max(box.bottom, y);
        }
    return box;
}

// Draws one line of text on opaque black in its own scene and reads the back buffer.
Image DrawLine(const char* text, int top, D3DCOLOR colour) {
    testDevice->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    testDevice->BeginScene();
    RECT rect;
    SetRect(&rect, 20, top, 50, 100);
    testFont->DrawTextA(NULL, text, -1, &rect, DT_NOCLIP, colour);
    testDevice->EndScene();
    return ReadBackBuffer(testDevice);
}

TEST(HudFormat, FrameSecondsShowsEightDecimals) {
    struct Case {
        double seconds;
        const char* shown;
    } cases[] = {{1.0 / 60.0, "0.01666667"}, {0.0, "0.00000000"}, {1234.5, "1234.50000000"}};
    for (const Case& c : cases) {
        char buffer[1024];
        sprintf_s(buffer, 1024, hudLines[0].text, c.seconds);
        EXPECT_STREQ(buffer, c.shown);
    }
}

// The line's pen starts at the rectangle's left and its line top at the rectangle's top: the
// capitals' tops lie ascent - capital height below it and they stand on the baseline at
// top + ascent. Neither the rectangle's right edge (50) nor its bottom (100) clips the text.
TEST_F(LayerText, LineStartsAtTheRectangleAndIsNotClippedToIt) {
    // The capital's inked height, from its glyph as rasterised.
    const int capitalHeight = testFont->impl->glyphs['H' - kFontFirstGlyph].height;
    const int advance = testFont->impl->glyphs['H' - kFontFirstGlyph].advance;
    const int ascent = testFont->impl->ascent;
    // The platform's ascent of a 15-pixel cell: the face's ascent share of it, rounded
    // (1705 of 2320 font units for Liberation Mono: 11.02), not rounded up to 12.
    EXPECT_EQ(ascent, 11);
    ASSERT_GT(capitalHeight, 5);

    const int top = 105;  // below the rectangle's bottom, as from the overlay's eighth line on
    Image image = DrawLine("HELLO THERE HELLO", top, 0xFFFFFFFF);
    LitBox box = FindLit(image, 0, 0, 400, 300);
    ASSERT_GE(box.right, 0) << "no text drawn";
    EXPECT_NEAR(box.left, 20, 2);
    EXPECT_NEAR(box.top, top + ascent - capitalHeight, 1);
    EXPECT_EQ(box.bottom, top + ascent - 1);
    EXPECT_GT(box.right, 20 + 16 * advance);  // the whole line, far past the right edge
}

// The colour's channels scale the glyph coverage; its alpha blends the text over the target.
TEST_F(LayerText, ColourAndAlphaApplyToTheCoverage) {
    struct Case {
        D3DCOLOR colour;
        int peakR, peakG, peakB;
    } cases[] = {
        {0xFFFFFFFF, 255, 255, 255},
        {0xFF00FF00, 0, 255, 0},
        {0x80FFFFFF, 128, 128, 128},
    };
    for (const Case& c : cases) {
        Image image = DrawLine("Thrust Dampening - 5", 25, c.colour);
        int peak[3] = {0, 0, 0};
        for (int y = 20; y < 50; ++y)
            for (int x = 10; x < 300; ++x) {
                const Bgra& p = image.At(x, y);
                peak[0] = std::max<int>(peak[0], p.r);
                peak[1] = std::max<int>(peak[1], p.g);
                peak[2] = std::max<int>(peak[2], p.b);
            }
        SCOPED_TRACE(testing::Message() << std::hex << c.colour);
        EXPECT_NEAR(peak[0], c.peakR, 6);
        EXPECT_NEAR(peak[1], c.peakG, 6);
        EXPECT_NEAR(peak[2], c.peakB, 6);
    }
}

// Two lines in one call: the second line's top is one cell height (15) lower.
TEST_F(LayerText, NewlineMovesDownOneCellAndTheHeightCountsLines) {
    testDevice->Clear(0, NULL, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    testDevice->BeginScene();
    RECT rect;
    SetRect(&rect, 20, 40, 50, 100);
    INT height = testFont->DrawTextA(NULL, "HHHH\nHHHH", -1, &rect, DT_NOCLIP, 0xFFFFFFFF);
    testDevice->EndScene();
    EXPECT_EQ(height, 30);
    Image image = ReadBackBuffer(testDevice);
    LitBox first = FindLit(image, 0, 0, 400, 55);
    LitBox second = FindLit(image, 0, 55, 400, 300);
    EXPECT_EQ(second.top - first.top, 15);
    EXPECT_EQ(second.left, first.left);
}

// Render states, sampler states, transforms and viewport read back as the app set them, and a
// draw after the text comes out as the same draw without it (additive blend, the app's
// viewport): the text disturbed nothing the device holds.
TEST_F(LayerText, TextLeavesTheDeviceStateAsItWas) {
    D3DMATRIX identity = {};
    identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
    D3DMATRIX world = identity;
    world._41 = 0.25f;  // shifts the quad right by an eighth of the viewport
    testDevice->SetTransform(D3DTS_WORLD, &world);
    testDevice->SetTransform(D3DTS_VIEW, &identity);
    testDevice->SetTransform(D3DTS_PROJECTION, &identity);
    const D3DVIEWPORT9 appViewport = {100, 200, 400, 300, 0.0f, 1.0f};
    const struct {
        D3DRENDERSTATETYPE state;
        DWORD value;
    } states[] = {
        {D3DRS_LIGHTING, FALSE},          {D3DRS_ZENABLE, D3DZB_TRUE},
        {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},  {D3DRS_ALPHABLENDENABLE, TRUE},
        {D3DRS_SRCBLEND, D3DBLEND_ONE},   {D3DRS_DESTBLEND, D3DBLEND_ONE},
        {D3DRS_CULLMODE, D3DCULL_NONE},   {D3DRS_ZWRITEENABLE, TRUE},
        {D3DRS_FILLMODE, D3DFILL_SOLID},
    };

    const D3DVIEWPORT9 fullViewport = {0, 0, 800, 600, 0.0f, 1.0f};
    auto frame = [&](bool withText) {
        testDevice->SetViewport(&fullViewport);
        testDevice->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF404040, 1.0f, 0);
        testDevice->SetViewport(&appViewport);
        for (const auto& s : states) testDevice->SetRenderState(s.state, s.value);
        testDevice->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        testDevice->SetTexture(0, NULL);
        testDevice->BeginScene();
        if (withText) {
            RECT rect;
            SetRect(&rect, 120, 225, 150, 100);  // inside the viewport, above the quad
            testFont->DrawTextA(NULL, "Left Click       - Warp Mode", -1, &rect, DT_NOCLIP,
                                0xFFFFFFFF);
        }
        DrawQuad(testDevice, -0.5f, -0.5f, 0.5f, 0.5f, 0xFF102030);
        testDevice->EndScene();
        return ReadBackBuffer(testDevice);
    };

    Image plain = frame(false);
    Image withText = frame(true);
    for (const auto& s : states) {
        DWORD value = 0xDEADBEEF;
        testDevice->GetRenderState(s.state, &value);
        EXPECT_EQ(value, s.value) << "render state " << s.state;
    }
    DWORD filter = 0;
    testDevice->GetSamplerState(0, D3DSAMP_MINFILTER, &filter);
    EXPECT_EQ(filter, (DWORD)D3DTEXF_LINEAR);
    D3DMATRIX readWorld;
    testDevice->GetTransform(D3DTS_WORLD, &readWorld);
    EXPECT_EQ(memcmp(&readWorld, &world, sizeof world), 0);
    D3DVIEWPORT9 readViewport;
    testDevice->GetViewport(&readViewport);
    EXPECT_EQ(memcmp(&readViewport, &appViewport, sizeof appViewport), 0);

    // The quad: added onto grey inside the viewport's middle, shifted right by 50 pixels.
    const Bgra& inside = plain.At(100 + 200 + 50, 200 + 150);
    EXPECT_EQ(inside.r, 0x40 + 0x10);
    EXPECT_EQ(inside.b, 0x40 + 0x30);
    int differing = 0;
    for (int y = 250; y < 600; ++y)  // below the text line
        for (int x = 0; x < 800; ++x)
            if (memcmp(&plain.At(x, y), &withText.At(x, y), 3) != 0) ++differing;
    EXPECT_EQ(differing, 0);
}

}  // namespace
