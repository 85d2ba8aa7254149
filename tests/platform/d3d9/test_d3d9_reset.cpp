// The device's loss and reset against the platform's contract: a full-screen device whose
// window is unmapped is lost, "not reset" once the window shows again, and only Reset brings
// it back: refused while default-pool objects live, honouring a new back-buffer size and
// refusing a format it cannot make, with every state at its default afterwards and managed
// textures intact. The cases share one device on the test window, reset between them.
#include <SDL.h>

#include <functional>
#include <string>

#include "tests/support/layer_scene.h"
#include "tests/support/layer_pixels.h"
#include "tests/support/layer_quad.h"

namespace {

using layer_scene::CreateTestDevice;
using layer_scene::PresentParameters;
using layer_scene::TestWindow;

// The window is looked up at each call, so no case keeps an SDL pointer of its own.
SDL_Window* Sdl() { return PlatformSdlWindow(TestWindow()); }

// The parameters the device was made with (made when first asked: they name the test window).
D3DPRESENT_PARAMETERS FullScreen() { return PresentParameters(800, 600, FALSE); }

// The test's one full-screen 800x600 device (the layer has one device at a time), its window
// shown, put back to a fresh state by a reset: every case starts from there. Released, and the
// window hidden, at the end of each test.
IDirect3DDevice9* device;

// Makes the device on the first call and only resets it on later ones. A null return means that
// creation or the reset failed, so callers assert on it before using the shared pointer. The reset
// is refused while default-pool objects live, so a case must have released its own before the next
// call.
IDirect3DDevice9* FreshDevice() {
    if (!device) device = CreateTestDevice(800, 600, FALSE);
    if (!device) return nullptr;
    // The switch comes off before the device is asked or reset: while it is on, the device reports
    // itself lost and refuses every reset.
    device->impl->testLost = false;
    // An earlier case may have left the window hidden, and a full-screen device with a hidden
    // window refuses its reset as lost.
    SDL_ShowWindow(Sdl());
    device->TestCooperativeLevel();  // the device sees its window shown
    D3DPRESENT_PARAMETERS params = FullScreen();
    // This also undoes what the case before left behind, such as windowed mode, a 640x480 back
    // buffer or a refused reset.
    if (FAILED(device->Reset(&params))) return nullptr;
    return device;
}

// Release returns the references that remain, so zero shows that no case kept one on the device.
// Clearing the pointer makes the next FreshDevice create a device instead of using a dead one.
void ReleaseDevice() {
    if (device) {
        EXPECT_EQ(device->Release(), 0u);
    }
    device = nullptr;
}

// Takes the device through a loss by unmapping its window and showing it again.
void LoseAndShowAgain(IDirect3DDevice9* device) {
    SDL_HideWindow(Sdl());
    // Asked while the window is still hidden, which pins the lost answer. Once the window shows,
    // the device answers D3DERR_DEVICENOTRESET until a reset succeeds.
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    SDL_ShowWindow(Sdl());
}

// What a case makes in its before step and still needs during the reset and the check. Each
// pointer that is set owns one reference. There is no destructor, so the runner must call Release;
// members a case does not use stay null and are skipped.
struct Objects {
    IDirect3DTexture9* target = nullptr;     // D3DPOOL_DEFAULT render target
    IDirect3DSurface9* depth = nullptr;      // D3DPOOL_DEFAULT depth surface
    IDirect3DTexture9* managed = nullptr;    // D3DPOOL_MANAGED, one known texel colour
    ID3DXFont* font = nullptr;
    ID3DXRenderToSurface* renderToSurface = nullptr;
    // Ends with all members null, so a second call releases nothing twice.
    void Release() {
        for (IDirect3DTexture9** texture : {&target, &managed})
            if (*texture) (*texture)->Release();
        if (depth) depth->Release();
        if (font) font->Release();
        if (renderToSurface) renderToSurface->Release();
        *this = Objects{};
    }
};

// Returns null if the texture cannot be made; otherwise the caller owns the one reference.
IDirect3DTexture9* ManagedTexture(IDirect3DDevice9* device, uint8_t red) {
    IDirect3DTexture9* texture = nullptr;
    device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
    if (!texture) return nullptr;
    // Sixteen texels fill the 4x4 level. The fields run blue, green, red, alpha, so a red of 200
    // gives opaque texels with r 200 and g 0, the values ExpectManagedTextureKept looks for.
    std::vector<Bgra> texels(16, Bgra{0, 0, red, 255});
    PlatformWriteTextureLevel(texture, 0, texels.data(), 16);
    return texture;
}

// One row of the contract, its members in the order the runner uses them. The change and check
// steps may be null and are then skipped, but before is called unconditionally, so a row with
// nothing to prepare gives an empty lambda.
struct Case {
    const char* name;
    std::function<void(IDirect3DDevice9*, Objects*)> before;  // after the device was made
    std::function<void(D3DPRESENT_PARAMETERS*)> change;       // to FullScreen(), for Reset
    HRESULT cooperative;                                      // TestCooperativeLevel before
    HRESULT reset;
    HRESULT afterReset;                                       // TestCooperativeLevel after
    std::function<void(IDirect3DDevice9*, Objects*)> check;   // after the Reset
};


// Reads the size through render target 0, so it also requires the reset to have bound the back
// buffer there, and the viewport to cover it whole.
void ExpectBackBuffer(IDirect3DDevice9* device, UINT width, UINT height) {
    IDirect3DSurface9* back = nullptr;
    device->GetRenderTarget(0, &back);
    ASSERT_NE(back, nullptr);
    D3DSURFACE_DESC desc = {};
    back->GetDesc(&desc);
    // GetRenderTarget added a reference. It is dropped before the comparisons, which need only the
    // copied description, so that it cannot hold up a later reset or the final release.
    back->Release();
    EXPECT_EQ(desc.Width, width);
    EXPECT_EQ(desc.Height, height);
    D3DVIEWPORT9 viewport = {};
    device->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, width);
    EXPECT_EQ(viewport.Height, height);
}

// The managed texture's texels, read back after the reset: as they were written.
void ExpectManagedTextureKept(IDirect3DDevice9*, Objects* objects) {
    ASSERT_NE(objects->managed, nullptr);
    IDirect3DSurface9* level = nullptr;
    objects->managed->GetSurfaceLevel(0, &level);
    Image image = ReadBack(level);
    level->Release();
    // Red is read at the last texel and green at the first, so both ends of the level are touched.
    EXPECT_EQ(image.At(3, 3).r, 200);
    EXPECT_EQ(image.At(0, 0).g, 0);
}

// Rows may leave the device lost, windowed, resized or not reset, since FreshDevice repairs it
// before the next one. They may not leave default-pool objects outside Objects.
const Case cases[] = {
    {"the window unmapped: lost, and a reset is refused as lost",
     [](IDirect3DDevice9* device, Objects*) {
         SDL_HideWindow(Sdl());
         EXPECT_EQ(device->Present(NULL, NULL, NULL, NULL), D3DERR_DEVICELOST);
     },
     nullptr, D3DERR_DEVICELOST, D3DERR_DEVICELOST, D3DERR_DEVICELOST,
     [](IDirect3DDevice9* device, Objects*) {
         // Showing the window is enough to move the device from lost to not reset; the refused
         // reset before it changed nothing in that.
         SDL_ShowWindow(Sdl());
         EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
     }},
    {"shown again: not reset until the reset, which brings it back",
     [](IDirect3DDevice9* device, Objects*) {
         LoseAndShowAgain(device);
         // Present still says lost here, while TestCooperativeLevel already says not reset: the
         // two calls report the same state differently.
         EXPECT_EQ(device->Present(NULL, NULL, NULL, NULL), D3DERR_DEVICELOST);
     },
     nullptr, D3DERR_DEVICENOTRESET, D3D_OK, D3D_OK,
     [](IDirect3DDevice9* device, Objects*) {
         EXPECT_EQ(device->Present(NULL, NULL, NULL, NULL), D3D_OK);
         ExpectBackBuffer(device, 800, 600);
     }},
    {"a windowed device whose window is unmapped is not lost",
     [](IDirect3DDevice9* device, Objects*) {
         D3DPRESENT_PARAMETERS windowed = PresentParameters(800, 600, TRUE);
         ASSERT_EQ(device->Reset(&windowed), D3D_OK) << PlatformLastFailure();
         // Hidden only after the switch to windowed mode, so the device is never full-screen
         // without its window. The runner's own reset then also happens with the window hidden,
         // and must succeed.
         SDL_HideWindow(Sdl());
     },
     [](D3DPRESENT_PARAMETERS* p) { p->Windowed = TRUE; }, D3D_OK, D3D_OK, D3D_OK, nullptr},
    {"the test switch loses any device",
     [](IDirect3DDevice9* device, Objects*) { device->impl->testLost = true; },
     nullptr, D3DERR_DEVICELOST, D3DERR_DEVICELOST, D3DERR_DEVICELOST,
     [](IDirect3DDevice9* device, Objects*) {
         // The window was shown all along, yet clearing the switch does not restore the device: as
         // after a real loss, it still needs a reset.
         device->impl->testLost = false;
         EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
     }},
    {"a live default-pool render target refuses the reset",
     [](IDirect3DDevice9* device, Objects* objects) {
         device->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                               &objects->target, nullptr);
         ASSERT_NE(objects->target, nullptr);
         LoseAndShowAgain(device);
     },
     nullptr, D3DERR_DEVICENOTRESET, D3DERR_INVALIDCALL, D3DERR_DEVICENOTRESET,
     [](IDirect3DDevice9* device, Objects* objects) {
         // Released and cleared here, so that the runner's Objects::Release does not release it
         // again. With the target gone, the same reset that was refused goes through.
         objects->target->Release();
         objects->target = nullptr;
         D3DPRESENT_PARAMETERS params = FullScreen();
         EXPECT_EQ(device->Reset(&params), D3D_OK);
         EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
     }},
    {"a live depth surface refuses the reset",
     [](IDirect3DDevice9* device, Objects* objects) {
         // No loss comes first: the device is working when the reset is asked for, and the refusal
         // alone leaves it not reset.
         device->CreateDepthStencilSurface(64, 64, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, TRUE,
                                           &objects->depth, nullptr);
         ASSERT_NE(objects->depth, nullptr);
     },
     nullptr, D3D_OK, D3DERR_INVALIDCALL, D3DERR_DEVICENOTRESET, nullptr},
    {"a font and a render-to-surface object refuse it until told of the loss",
     [](IDirect3DDevice9* device, Objects* objects) {
         objects->font = layer_scene::CreateTestFont(device);
         ASSERT_NE(objects->font, nullptr) << PlatformLastFailure();
         D3DXCreateRenderToSurface(device, 64, 64, D3DFMT_X8R8G8B8, TRUE, D3DFMT_D16,
                                   &objects->renderToSurface);
         ASSERT_NE(objects->renderToSurface, nullptr);
         LoseAndShowAgain(device);
         // The two objects are told of the loss one at a time, with a reset tried before each,
         // which shows that either one is enough to refuse it.
         D3DPRESENT_PARAMETERS params = FullScreen();
         EXPECT_EQ(device->Reset(&params), D3DERR_INVALIDCALL);
         objects->font->OnLostDevice();
         EXPECT_EQ(device->Reset(&params), D3DERR_INVALIDCALL);  // the depth buffer still lives
         objects->renderToSurface->OnLostDevice();
         RECT rect = {0, 0, 100, 20};
         // DrawTextA returns the height of the text, and 0 when it fails, as it must for a font
         // between OnLostDevice and OnResetDevice.
         EXPECT_EQ(objects->font->DrawTextA(NULL, "lost", -1, &rect, DT_NOCLIP, 0xFFFFFFFF), 0);
     },
     nullptr, D3DERR_DEVICENOTRESET, D3D_OK, D3D_OK,
     [](IDirect3DDevice9* device, Objects* objects) {
         EXPECT_EQ(objects->font->OnResetDevice(), D3D_OK);
         EXPECT_EQ(objects->renderToSurface->OnResetDevice(), D3D_OK);
         // Counted before the target below is made, as that lives in the default pool too.
         EXPECT_EQ(device->impl->defaultPoolObjects, 2u);  // the font and the new depth buffer
         IDirect3DTexture9* target = nullptr;
         device->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8,
                               D3DPOOL_DEFAULT, &target, nullptr);
         IDirect3DSurface9* surface = nullptr;
         target->GetSurfaceLevel(0, &surface);
         EXPECT_EQ(objects->renderToSurface->BeginScene(surface, NULL), D3D_OK);
         // Clearing depth as well as colour uses the D16 buffer that the render-to-surface object
         // made again in OnResetDevice.
         device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
         RECT rect = {2, 2, 60, 20};
         EXPECT_GT(objects->font->DrawTextA(NULL, "ok", -1, &rect, DT_NOCLIP, 0xFFFFFFFF), 0);
         EXPECT_EQ(objects->renderToSurface->EndScene(0), D3D_OK);
         surface->Release();
         // Both references must go, because the runner expects no default-pool object once the row
         // is done.
         target->Release();
     }},
    {"a managed texture survives the reset and draws as before",
     [](IDirect3DDevice9* device, Objects* objects) {
         objects->managed = ManagedTexture(device, 200);
         LoseAndShowAgain(device);
     },
     nullptr, D3DERR_DEVICENOTRESET, D3D_OK, D3D_OK, ExpectManagedTextureKept},
    {"a changed back-buffer size is honoured",
     [](IDirect3DDevice9*, Objects*) {},
     [](D3DPRESENT_PARAMETERS* p) {
         p->BackBufferWidth = 640;
         p->BackBufferHeight = 480;
     },
     D3D_OK, D3D_OK, D3D_OK,
     [](IDirect3DDevice9* device, Objects*) {
         ExpectBackBuffer(device, 640, 480);
         device->BeginScene();
         EXPECT_EQ(device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF00FF00, 1.0f, 0),
                   D3D_OK);
         device->EndScene();
         Image image = ReadBackBuffer(device);
         EXPECT_EQ(image.width, 640);
         // The last pixel of a 640x480 image is (639, 479). Finding the clear's green there shows
         // that the whole new size is drawn, not just reported.
         EXPECT_EQ(image.At(639, 479).g, 255);
     }},
    {"a back-buffer format the device cannot make is refused, and it stays not reset",
     [](IDirect3DDevice9*, Objects*) {},
     [](D3DPRESENT_PARAMETERS* p) { p->BackBufferFormat = D3DFMT_A8R8G8B8; },
     D3D_OK, D3DERR_INVALIDCALL, D3DERR_DEVICENOTRESET,
     [](IDirect3DDevice9* device, Objects*) { ExpectBackBuffer(device, 800, 600); }},
    {"a full-screen reset without a size is refused",
     [](IDirect3DDevice9*, Objects*) {},
     [](D3DPRESENT_PARAMETERS* p) { p->BackBufferWidth = 0; },
     D3D_OK, D3DERR_INVALIDCALL, D3DERR_DEVICENOTRESET, nullptr},
};

// Each row goes through the same steps: fresh device, before, state, reset, state, check, release.
// A failed ASSERT inside a row's lambda leaves only that lambda, so the row's objects are still
// released.
TEST(DeviceReset, TheContractCaseByCase) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(FreshDevice(), nullptr) << PlatformLastFailure();
        Objects objects;
        c.before(device, &objects);
        EXPECT_EQ(device->TestCooperativeLevel(), c.cooperative);
        D3DPRESENT_PARAMETERS params = FullScreen();
        if (c.change) c.change(&params);
        EXPECT_EQ(device->Reset(&params), c.reset) << PlatformLastFailure();
        EXPECT_EQ(device->TestCooperativeLevel(), c.afterReset);
        if (c.check) c.check(device, &objects);
        objects.Release();
        // Anything left in the default pool would make the next row's FreshDevice fail, so the
        // leak is reported here, under the name of the row that caused it.
        EXPECT_EQ(device->impl->defaultPoolObjects, 0u);
    }
    ReleaseDevice();
}

// Every state a program can set, changed, then reset: all read back as on a new device, and
// the device draws with them as a new one does.
TEST(DeviceReset, EveryStateIsBackAtItsDefault) {
    ASSERT_NE(FreshDevice(), nullptr) << PlatformLastFailure();
    // The defaults are read from the device rather than written out here, so the test holds no
    // table of its own to keep in step.
    DWORD renderDefaults[D3D_RENDER_STATE_COUNT], samplerDefaults[D3D_SAMPLER_STATE_COUNT];
    for (DWORD s = 0; s < D3D_RENDER_STATE_COUNT; ++s)
        device->GetRenderState(static_cast<D3DRENDERSTATETYPE>(s), &renderDefaults[s]);
    for (DWORD s = 0; s < D3D_SAMPLER_STATE_COUNT; ++s)
        device->GetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(s), &samplerDefaults[s]);

    // Flipping the lowest bit gives every state a value other than its default, 0 becoming 1 and 2
    // becoming 3, so one the reset missed shows up in the comparison.
    for (DWORD s = 0; s < D3D_RENDER_STATE_COUNT; ++s)
        device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(s), renderDefaults[s] ^ 1);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    D3DXMATRIX scaled;
    // Three different factors, none of them 1, so the matrix cannot pass for the identity.
    D3DXMatrixScaling(&scaled, 2.0f, 3.0f, 4.0f);
    for (D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION})
        device->SetTransform(t, &scaled);
    D3DMATERIAL9 material = {};
    material.Diffuse = D3DCOLORVALUE{1, 0, 0, 1};
    device->SetMaterial(&material);
    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Direction = D3DVECTOR{0, 0, 1};
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);
    // From the managed pool, so that it may stay alive and bound without refusing the reset.
    IDirect3DTexture9* managed = ManagedTexture(device, 200);
    device->SetTexture(0, managed);
    D3DVIEWPORT9 small = {10, 10, 100, 100, 0.0f, 1.0f};
    device->SetViewport(&small);

    D3DPRESENT_PARAMETERS params = FullScreen();
    ASSERT_EQ(device->Reset(&params), D3D_OK) << PlatformLastFailure();

    for (DWORD s = 0; s < D3D_RENDER_STATE_COUNT; ++s) {
        DWORD value = 0;
        device->GetRenderState(static_cast<D3DRENDERSTATETYPE>(s), &value);
        EXPECT_EQ(value, renderDefaults[s]) << "render state " << s;
    }
    for (DWORD s = 0; s < D3D_SAMPLER_STATE_COUNT; ++s) {
        DWORD value = 0;
        device->GetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(s), &value);
        EXPECT_EQ(value, samplerDefaults[s]) << "sampler state " << s;
    }
    for (D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION}) {
        D3DXMATRIX matrix;
        device->GetTransform(t, &matrix);
        // The scaling matrix is no longer needed and serves as scratch: D3DXMatrixIdentity
        // overwrites it and returns its address. The comparison is byte for byte.
        EXPECT_EQ(memcmp(&matrix, &*D3DXMatrixIdentity(&scaled), sizeof matrix), 0) << "transform " << t;
    }
    D3DMATERIAL9 now = {};
    device->GetMaterial(&now);
    EXPECT_EQ(now.Diffuse.r, 0.0f);
    BOOL enabled = TRUE;
    EXPECT_EQ(device->GetLightEnable(0, &enabled), D3DERR_INVALIDCALL);  // no light is set
    D3DLIGHT9 unset;
    EXPECT_EQ(device->GetLight(0, &unset), D3DERR_INVALIDCALL);
    ExpectBackBuffer(device, 800, 600);

    // Drawn as on a new device: the quad's vertex colour (stage 0 holds no texture), unlit.
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->BeginScene();
    device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    // With identity transforms, -0.5 to 0.5 covers about x 200 to 600 and y 150 to 450 of the
    // 800x600 picture, so (400, 300) lies well inside.
    DrawQuad(device, -0.5f, -0.5f, 0.5f, 0.5f, 0xFF00FF00);
    device->EndScene();
    Image image = ReadBackBuffer(device);
    // A texture still bound would multiply the quad's green by its own green of 0 and leave black
    // here; the small viewport, ending at 110, would not reach this pixel at all.
    EXPECT_EQ(image.At(400, 300).g, 255);
    EXPECT_EQ(image.At(400, 300).r, 0);
    // Released before the device, whose count has to come down to zero in ReleaseDevice.
    managed->Release();
    ReleaseDevice();
}

}  // namespace
