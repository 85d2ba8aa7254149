// What the layer tests set a scene up from: a hidden window, windowed devices on it (the one
// 800x600 device a test program shares among them), the overlay's font, the fixture meshes and
// matrices. Reading pictures back: tests/support/layer_pixels.h; drawing a raw quad:
// tests/support/layer_quad.h.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/d3d9/internal.h"
#include "platform/failure/failure.h"
#include "platform/platform.h"

namespace layer_scene {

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
    IDirect3DDevice9* device = nullptr;
    direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, TestWindow(),
                           D3DCREATE_MIXED_VERTEXPROCESSING, &params, &device);
    direct3d->Release();
    return device;
}

// The font the program's overlay draws with (Courier New, 15 high, antialiased) on device, or
// null with the reason in PlatformLastFailure().
inline ID3DXFont* CreateTestFont(IDirect3DDevice9* device) {
    ID3DXFont* font = nullptr;
    D3DXCreateFontA(device, 15, 0, FW_NORMAL, 1, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                    ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "Courier New", &font);
    return font;
}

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

inline D3DCOLORVALUE Rgba(float r, float g, float b, float a = 1.0f) {
    return D3DCOLORVALUE{r, g, b, a};
}

}  // namespace layer_scene

// One device for the whole test program: a windowed 800x600 device on the hidden test window.
inline IDirect3DDevice9* CreateLayerTestDevice() {
    static IDirect3DDevice9* testDevice = layer_scene::CreateTestDevice(800, 600);
    return testDevice;
}

