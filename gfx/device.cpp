/*
 * Creates the full-screen device and puts it into the state that frames draw with. InitGraphics
 * runs the steps in order and stops at the first failure, which the failing step has already
 * reported. The font is made by a separate call that needs the device to exist. presentParams and
 * viewport outlive start-up because device recovery resets with the first and sets the second
 * again.
 */
#include "gfx/device.h"

#include "gfx/assets.h"
#include "gfx/lights.h"
#include "gfx/report.h"
#include "state/settings.h"

D3DPRESENT_PARAMETERS presentParams;
D3DVIEWPORT9 viewport;

bool CreateGraphicsDevice(HWND window) {
    direct3d = Direct3DCreate9(D3D_SDK_VERSION);
    // Direct3DCreate9 signals failure only by null, so E_FAIL stands in for a result code.
    if (!direct3d) {
        ReportStartupFailure("the Direct3D object", DescribeFailure(E_FAIL));
        return false;
    }

    presentParams = D3DPRESENT_PARAMETERS{};
    presentParams.BackBufferWidth = (UINT)screenWidth;
    presentParams.BackBufferHeight = (UINT)screenHeight;
    presentParams.BackBufferFormat = D3DFMT_X8R8G8B8;
    presentParams.BackBufferCount = 0;
    presentParams.MultiSampleType = D3DMULTISAMPLE_NONE;
    presentParams.MultiSampleQuality = 0;
    presentParams.SwapEffect = D3DSWAPEFFECT_COPY;
    presentParams.hDeviceWindow = window;
    presentParams.Windowed = FALSE;
    presentParams.EnableAutoDepthStencil = TRUE;
    presentParams.AutoDepthStencilFormat = D3DFMT_D16;
    presentParams.Flags = 0;
    presentParams.FullScreen_RefreshRateInHz = 0;
    presentParams.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;

    HRESULT hr = direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                        D3DCREATE_MIXED_VERTEXPROCESSING, &presentParams, &device);
    if (FAILED(hr) || !device) {
        // CheckDevice tests this pointer before calling through it, so a failed creation must
        // leave it null.
        device = NULL;
        ReportStartupFailure("the 800x600 full-screen Direct3D device", DescribeFailure(hr));
        return false;
    }

    // Reading first fills in the origin and depth range; only the size is then overwritten.
    device->GetViewport(&viewport);
    viewport.Width = (DWORD)screenWidth;
    viewport.Height = (DWORD)screenHeight;
    device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->SetViewport(&viewport);
    return true;
}

// Reset discards these states, so RestoreDeviceObjects calls this again.
void SetStandingStates() {
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    // Each colour channel is 0x19, 25 of 255, or about a tenth of full ambient light.
    device->SetRenderState(D3DRS_AMBIENT, 0xFF191919);
    // Without this, a scaling world matrix would also scale the normals and change the lit
    // brightness.
    device->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    device->SetRenderState(D3DRS_ANTIALIASEDLINEENABLE, TRUE);
    device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);

    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
}

// The overlay's font: "Courier New", 15 units high. False, with the reason reported, when
// there is none.
bool CreateHudFont() {
    HRESULT hr = D3DXCreateFontA(device, 15, 0, FW_NORMAL, 1, FALSE, DEFAULT_CHARSET,
                                 OUT_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                                 DEFAULT_PITCH | FF_DONTCARE, "Courier New", &font);
    if (FAILED(hr) || !font) {
        font = NULL;
        ReportStartupFailure("the \"Courier New\" font", DescribeFailure(hr));
        return false;
    }
    return true;
}

bool InitGraphics(HWND window) {
    if (!CreateGraphicsDevice(window)) return false;
    if (!LoadAssets()) return false;
    // Lights and states are set on the device itself, so it must exist by now.
    SetupLights();
    SetStandingStates();
    return true;
}
