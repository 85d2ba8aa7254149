// Helpers of the layer tests: a hidden window, a small windowed device on it, matrices, and
// pixels read back from a surface (0xAARRGGBB, top row first).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/d3d9/internal.h"
#include "platform/failure/failure.h"
#include "platform/platform.h"

namespace layer_scene {

// The window is made on the first call and kept in a function static, so every later call returns
// the same 64 by 48 handle and the devices of successive tests share it. Without WS_VISIBLE it
// stays hidden.
inline HWND TestWindow() {
    static HWND window = [] {
        WNDCLASSEXA windowClass = {};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.lpszClassName = "LayerTestWindow";
        RegisterClassExA(&windowClass);
        return CreateWindowExA(0, "LayerTestWindow", "layer test", WS_POPUP, 0, 0, 64, 48, NULL,
                               NULL, NULL, NULL);
    }();
    return window;
}

// Serves both device creation and Reset. The back buffer size is independent of the window's: 32
// by 48 on the 64 by 48 window makes Present fit the picture between bars.
inline D3DPRESENT_PARAMETERS PresentParameters(UINT width, UINT height, BOOL windowed) {
    D3DPRESENT_PARAMETERS params = {};
    params.BackBufferWidth = width;
    params.BackBufferHeight = height;
    params.BackBufferFormat = D3DFMT_X8R8G8B8;
    params.SwapEffect = D3DSWAPEFFECT_COPY;
    params.hDeviceWindow = TestWindow();
    params.Windowed = windowed;
    params.EnableAutoDepthStencil = TRUE;
    params.AutoDepthStencilFormat = D3DFMT_D16;
    params.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
    return params;
}

// A device on the test window, or null with the reason in PlatformLastFailure().
inline IDirect3DDevice9* CreateTestDevice(UINT width, UINT height, BOOL windowed = TRUE) {
    IDirect3D9* direct3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!direct3d) return nullptr;
    D3DPRESENT_PARAMETERS params = PresentParameters(width, height, windowed);
    // Stays null if creation fails, which is how callers learn of it, since the HRESULT is
    // dropped.
    IDirect3DDevice9* device = nullptr;
    direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, TestWindow(),
                           D3DCREATE_MIXED_VERTEXPROCESSING, &params, &device);
    // Released on success and failure alike; a created device holds its own reference to the
    // Direct3D object.
    direct3d->Release();
    return device;
}

// The caller releases the mesh, and the material buffer if it asked for one. A failed load shows
// only as a null return.
inline ID3DXMesh* LoadFixtureMesh(IDirect3DDevice9* device, const char* name,
                                  ID3DXBuffer** materials = nullptr, DWORD* count = nullptr) {
    std::string path = std::string(TEST_FIXTURES) + "/" + name;
    ID3DXMesh* mesh = nullptr;
    DWORD ignored = 0;
    D3DXLoadMeshFromXA(path.c_str(), D3DXMESH_SYSTEMMEM, device, NULL, materials, NULL,
                       count ? count : &ignored, &mesh);
    return mesh;
}

inline D3DMATRIX Identity() {
    D3DMATRIX m = {};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// Row vectors: scale first, then move.
inline D3DMATRIX ScaleThenMove(float sx, float sy, float sz, float x, float y, float z) {
    D3DMATRIX m = Identity();
    m._11 = sx;
    m._22 = sy;
    m._33 = sz;
    m._41 = x;
    m._42 = y;
    m._43 = z;
    return m;
}

// Rows are packed without padding, so pixel (x, y) is at y * width + x. A failed read is recorded
// as a non-fatal failure and the vector is still returned.
inline std::vector<uint32_t> ReadPixels(IDirect3DSurface9* surface, UINT* width = nullptr) {
    D3DSURFACE_DESC desc = {};
    surface->GetDesc(&desc);
    std::vector<uint32_t> pixels(desc.Width * desc.Height);
    EXPECT_EQ(PlatformReadSurface(surface, pixels.data(), desc.Width * 4), D3D_OK);
    if (width) *width = desc.Width;
    return pixels;
}

inline D3DCOLORVALUE Rgba(float r, float g, float b, float a = 1.0f) {
    return D3DCOLORVALUE{r, g, b, a};
}

// Shift 24 picks alpha, 16 red, 8 green and 0 blue: Channel(0xFF336699, 8) is 0x66, or 102.
inline int Channel(uint32_t argb, int shift) { return static_cast<int>((argb >> shift) & 0xFF); }

inline std::string Hex(uint32_t argb) {
    char text[16];
    snprintf(text, sizeof text, "%08X", argb);
    return text;
}

// The colour a float triple becomes in an 8-bit target, within `tolerance` steps per channel.
inline ::testing::AssertionResult ColorNear(uint32_t actual, float r, float g, float b,
                                            int tolerance = 1) {
    // Alpha is not compared.
    const float expected[3] = {r, g, b};
    const int shifts[3] = {16, 8, 0};
    for (int c = 0; c < 3; ++c) {
        // Clamped before scaling, as blend sums can leave 0..1: 1.4 becomes 255, -0.2 becomes 0,
        // and 0.6 becomes 153, so tolerance 1 accepts 152 to 154.
        int want = static_cast<int>(std::lround(std::fmin(std::fmax(expected[c], 0.0f), 1.0f) *
                                                255.0f));
        if (std::abs(Channel(actual, shifts[c]) - want) > tolerance)
            return ::testing::AssertionFailure()
                   << "pixel " << Hex(actual) << " is not near (" << r << ", " << g << ", " << b
                   << ") = " << want << " in channel " << c;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace layer_scene
