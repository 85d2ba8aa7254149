// The back buffer drawn straight into a window of its own size: every picture equals the one
// drawn into an off-screen target of that size, the depth surfaces pair as the platform pairs
// them, and Present hands over nothing more.
#include <gtest/gtest.h>

#include <string>

#include <cstring>

#include "tests/support/layer_scene.h"
#include "tests/support/layer_pixels.h"
#include "tests/support/layer_quad.h"
#include "platform/d3dx9/font.h"
#include "platform/failure/failure.h"

namespace {

constexpr UINT kWidth = 160, kHeight = 120;

IDirect3DDevice9* device;
ID3DXFont* font;

// A hidden window exactly the back buffer's size.
HWND SizedWindow() {
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = "PresentTestWindow";
    RegisterClassExA(&windowClass);
    return CreateWindowExA(0, "PresentTestWindow", "present test", WS_POPUP, 0, 0, kWidth,
                           kHeight, NULL, NULL, NULL, NULL);
}

class WindowBackBuffer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        IDirect3D9* direct3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS params = layer_scene::PresentParameters(kWidth, kHeight, TRUE);
        params.hDeviceWindow = SizedWindow();
        direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, params.hDeviceWindow,
                               D3DCREATE_MIXED_VERTEXPROCESSING, &params, &device);
        direct3d->Release();
        if (device)
            font = layer_scene::CreateTestFont(device);
    }
    void SetUp() override {
        ASSERT_NE(device, nullptr) << PlatformLastFailure();
        ASSERT_NE(font, nullptr) << PlatformLastFailure();
        ASSERT_TRUE(device->impl->backBufferInWindow)
            << "a back buffer the window's size is drawn in the window";
    }
};

struct Target {
    IDirect3DTexture9* texture = nullptr;
    IDirect3DSurface9* colour = nullptr;
    IDirect3DSurface9* depth = nullptr;
    ~Target() {
        if (colour) colour->Release();
        if (texture) texture->Release();
        if (depth) depth->Release();
    }
};

void MakeTarget(Target* target) {
    ASSERT_EQ(device->CreateTexture(kWidth, kHeight, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8,
                                    D3DPOOL_DEFAULT, &target->texture, nullptr),
              D3D_OK);
    target->texture->GetSurfaceLevel(0, &target->colour);
    ASSERT_EQ(device->CreateDepthStencilSurface(kWidth, kHeight, D3DFMT_D16,
                                                D3DMULTISAMPLE_NONE, 0, TRUE, &target->depth,
                                                nullptr),
              D3D_OK);
}

// A scene that shows every way the window's rows could go wrong: clears of a rectangle and of
// a smaller viewport, both windings under culling, the depth test, blending, and text.
void DrawScene() {
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0);
    D3DRECT band = {90, 5, 150, 25};
    device->Clear(1, &band, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    // A clockwise quad at the top left is drawn; a counter-clockwise one at the bottom right is
    // culled, then drawn in another colour under the other culling.
    DrawQuad(device, 0.0f, 1.0f, -1.0f, 0.2f, 0xFFFF0000);
    DrawQuad(device, 0.3f, -0.2f, 1.0f, -1.0f, 0xFF0000FF);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    DrawQuad(device, 0.3f, -0.2f, 1.0f, -1.0f, 0xFF00FFFF);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    DrawQuad(device, -0.5f, 0.5f, 0.5f, -0.5f, 0xFF404040);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    D3DVIEWPORT9 whole = {}, corner = {100, 70, 50, 40, 0.0f, 1.0f};
    device->GetViewport(&whole);
    device->SetViewport(&corner);
    device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFF00, 1.0f, 0);
    DrawQuad(device, -1.0f, 1.0f, 0.0f, 0.0f, 0xFFFF00FF);  // the viewport's top-left quarter
    device->SetViewport(&whole);
    RECT line = {4, 90, 150, 110};
    font->DrawTextA(NULL, "Window 1.25", -1, &line, DT_NOCLIP, 0xFFFFFFFF);
}

Image DrawnOffScreen(Target* target) {
    IDirect3DSurface9 *back = nullptr, *backDepth = nullptr;
    device->GetRenderTarget(0, &back);
    device->GetDepthStencilSurface(&backDepth);
    device->SetRenderTarget(0, target->colour);
    device->SetDepthStencilSurface(target->depth);
    DrawScene();
    Image image = ReadBack(target->colour);
    device->SetRenderTarget(0, back);
    device->SetDepthStencilSurface(backDepth);
    back->Release();
    backDepth->Release();
    return image;
}

int Differing(const Image& a, const Image& b) {
    int count = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        count += std::memcmp(&a.pixels[i], &b.pixels[i], sizeof(Bgra)) != 0;
    return count;
}

TEST_F(WindowBackBuffer, DrawsTheSamePixelsAsAnOffScreenTarget) {
    Target target;
    MakeTarget(&target);
    // A render target's storage waits for its first use; what GL could never hold is refused
    // at creation all the same.
    EXPECT_EQ(target.colour->Owner()->textureName, 0u);
    EXPECT_EQ(target.depth->Owner()->renderbuffer, 0u);
    IDirect3DTexture9* huge = nullptr;
    EXPECT_EQ(device->CreateTexture(1u << 20, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8,
                                    D3DPOOL_DEFAULT, &huge, nullptr),
              D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(huge, nullptr);
    EXPECT_NE(std::string(PlatformLastFailure()).find("larger than the largest"),
              std::string::npos);
    Image offScreen = DrawnOffScreen(&target);
    EXPECT_NE(target.colour->Owner()->textureName, 0u);
    EXPECT_NE(target.depth->Owner()->renderbuffer, 0u);
    ASSERT_TRUE(device->impl->backBufferInWindow) << "a texture with its own depth leaves it";
    device->BeginScene();
    DrawScene();
    device->EndScene();
    Image window = ReadBackBuffer(device);
    EXPECT_EQ(Differing(window, offScreen), 0);
    // Drawn in the window, the device's own back buffer and depth buffer never got storage.
    IDirect3DSurface9* back = nullptr;
    IDirect3DSurface9* backDepth = nullptr;
    device->GetRenderTarget(0, &back);
    device->GetDepthStencilSurface(&backDepth);
    EXPECT_EQ(back->Owner()->textureName, 0u);
    EXPECT_EQ(backDepth->Owner()->renderbuffer, 0u);
    back->Release();
    backDepth->Release();
    // Landmarks, so that two equally wrong pictures do not pass: the band at the top right,
    // the red quad's top-left quarter, the culled blue and the drawn cyan, the viewport corner.
    EXPECT_EQ(window.At(92, 6).g, 255);
    EXPECT_EQ(window.At(30, 40).r, 255);
    EXPECT_EQ(window.At(150, 110).b, 255) << "the cyan quad, drawn with clockwise culling";
    EXPECT_EQ(window.At(150, 110).g, 255);
    EXPECT_EQ(window.At(102, 72).r, 255);
    EXPECT_EQ(window.At(102, 72).b, 255) << "the magenta quarter of the corner viewport";
    EXPECT_EQ(window.At(148, 108).b, 0) << "the yellow rest of the corner viewport";
    EXPECT_EQ(device->Present(NULL, NULL, NULL, NULL), D3D_OK);
}

// The window's framebuffer holds the back buffer with the automatic depth buffer only; another
// pairing moves the back buffer out of the window, keeping the picture drawn so far.
TEST_F(WindowBackBuffer, AnotherDepthSurfaceTakesTheBackBufferOutOfTheWindow) {
    Target target;
    MakeTarget(&target);
    Image offScreen = DrawnOffScreen(&target);
    device->BeginScene();
    DrawScene();
    Image before = ReadBackBuffer(device);
    IDirect3DSurface9* backDepth = nullptr;
    device->GetDepthStencilSurface(&backDepth);
    device->SetDepthStencilSurface(target.depth);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    DrawQuad(device, 0.9f, -0.9f, 1.0f, -1.0f, 0xFFFFFFFF);  // a few pixels at the bottom right
    EXPECT_FALSE(device->impl->backBufferInWindow);
    Image after = ReadBackBuffer(device);
    device->SetDepthStencilSurface(backDepth);
    backDepth->Release();
    device->EndScene();
    EXPECT_EQ(Differing(before, offScreen), 0);
    EXPECT_EQ(after.At(159, 119).r, 255);
    EXPECT_EQ(after.At(159, 119).b, 255);
    EXPECT_LT(Differing(after, before), 100) << "the picture so far stays";
    EXPECT_EQ(device->Present(NULL, NULL, NULL, NULL), D3D_OK);
    EXPECT_FALSE(device->impl->backBufferInWindow) << "once out, it stays out";
    IDirect3DSurface9* back = nullptr;
    device->GetRenderTarget(0, &back);
    EXPECT_NE(back->Owner()->textureName, 0u) << "out of the window, it has storage of its own";
    back->Release();
}

}  // namespace
