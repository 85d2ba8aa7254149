// Start-up of the device as the program makes it: the full-screen device on the main window,
// the viewport, the standing states, the font.
#include <gtest/gtest.h>

#include "state/settings.h"
#include "app/shell.h"
#include "gfx/device.h"
#include "platform/d3dx9/font.h"
#include "platform/failure/failure.h"

namespace {

// Each test gets its own window and device: SetUp builds both, so a state changed in one test
// cannot carry over through the device into the next. The window must exist first because
// CreateGraphicsDevice takes its handle.
class DeviceSetup : public ::testing::Test {
protected:
    void SetUp() override {
        HWND window = CreateMainWindow(GetModuleHandleA(NULL));
        ASSERT_NE(window, nullptr) << PlatformLastFailure();
        ASSERT_TRUE(CreateGraphicsDevice(window)) << PlatformLastFailure();
    }
    // googletest runs this even when an ASSERT in SetUp has failed, so it can be reached with
    // start-up only partly done.
    void TearDown() override { ReleaseResources(); }
};

TEST_F(DeviceSetup, FullScreen800By600WithTheViewportOverTheWholeBackBuffer) {
    EXPECT_EQ(presentParams.BackBufferWidth, 800u);
    EXPECT_EQ(presentParams.BackBufferHeight, 600u);
    EXPECT_EQ(presentParams.BackBufferFormat, D3DFMT_X8R8G8B8);
    EXPECT_EQ(presentParams.Windowed, FALSE);
    EXPECT_EQ(presentParams.AutoDepthStencilFormat, D3DFMT_D16);
    D3DVIEWPORT9 now;
    device->GetViewport(&now);
    EXPECT_EQ(now.X, 0u);
    EXPECT_EQ(now.Y, 0u);
    EXPECT_EQ(now.Width, 800u);
    EXPECT_EQ(now.Height, 600u);
    // The full 0 to 1 depth range matters to ScreenInFront, which takes a depth below 1 as nearer
    // than the far plane.
    EXPECT_EQ(now.MinZ, 0.0f);
    EXPECT_EQ(now.MaxZ, 1.0f);
    D3DDISPLAYMODE mode;
    device->GetDisplayMode(0, &mode);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
}

// With blending enabled, source ONE and destination ZERO simply replace the target colour.
// DrawDustField sets other factors and does not put these back, so the defaults are checked here
// before anything is drawn.
TEST_F(DeviceSetup, StandingStatesReadBackAsSet) {
    SetStandingStates();
    const struct {
        D3DRENDERSTATETYPE state;
        DWORD value;
    } renderStates[] = {
        {D3DRS_LIGHTING, TRUE},           {D3DRS_ZENABLE, D3DZB_TRUE},
        {D3DRS_AMBIENT, 0xFF191919},      {D3DRS_NORMALIZENORMALS, TRUE},
        {D3DRS_ALPHABLENDENABLE, TRUE},   {D3DRS_CULLMODE, D3DCULL_CCW},
        {D3DRS_ANTIALIASEDLINEENABLE, TRUE}, {D3DRS_FILLMODE, D3DFILL_SOLID},
        // Defaults the backdrop relies on without setting them.
        {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},  {D3DRS_ZWRITEENABLE, TRUE},
        {D3DRS_SRCBLEND, D3DBLEND_ONE},   {D3DRS_DESTBLEND, D3DBLEND_ZERO},
    };
    for (const auto& expected : renderStates) {
        // No expected value equals this filler, so a GetRenderState that writes nothing fails the
        // comparison.
        DWORD value = 0xDEADBEEF;
        device->GetRenderState(expected.state, &value);
        EXPECT_EQ(value, expected.value) << "render state " << expected.state;
    }
    for (D3DSAMPLERSTATETYPE state : {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_MIPFILTER}) {
        DWORD value = 0;
        device->GetSamplerState(0, state, &value);
        EXPECT_EQ(value, (DWORD)D3DTEXF_LINEAR) << "sampler state " << state;
    }
}

TEST_F(DeviceSetup, CourierNewFindsAMonospacedFaceAtCellHeight15) {
    // A positive height asks for the cell height, a negative one for the character height. ASSERT
    // stops the test here because the lines below dereference font.
    ASSERT_EQ(D3DXCreateFontA(device, 15, 0, FW_NORMAL, 1, FALSE, DEFAULT_CHARSET,
                              OUT_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                              "Courier New", &font),
              D3D_OK)
        << PlatformLastFailure();
    EXPECT_NE(font->impl->file.find("LiberationMono"), std::string::npos) << font->impl->file;
    EXPECT_EQ(font->impl->cellHeight, 15);
    // Monospaced: every glyph moves the pen as far.
    for (const PlatformGlyph& glyph : font->impl->glyphs)
        EXPECT_EQ(glyph.advance, font->impl->glyphs[0].advance);
    // Equal advances alone would also hold if every one were zero.
    EXPECT_GT(font->impl->glyphs[0].advance, 0);
}

}  // namespace
