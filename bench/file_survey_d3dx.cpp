// The platform's side of bench/file_survey.cpp, for the Windows build (run under Wine by
// scripts/survey-files.sh): each file loaded by the platform's D3DX on a hidden window's device,
// one line a file in the same words. A mesh's z range is read from its vertex buffer; an image is
// loaded as D3DXCreateTextureFromFileA loads it, and its texels at the file's own size into an
// A8R8G8B8 surface for the mean.
// Usage: file_survey_d3dx FILE...
#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Makes a windowed 64 x 64 device only for D3DX to load through; nothing is drawn or presented
// with it. Returns null when the window, Direct3D or the device cannot be had.
IDirect3DDevice9* CreateDevice() {
    HWND window = CreateWindowExA(0, "STATIC", "file survey", WS_POPUP, 0, 0, 64, 64, NULL, NULL,
                                  NULL, NULL);
    IDirect3D9* direct3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!window || !direct3d) return NULL;
    D3DPRESENT_PARAMETERS params = {};
    params.BackBufferWidth = params.BackBufferHeight = 64;
    params.BackBufferFormat = D3DFMT_X8R8G8B8;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.hDeviceWindow = window;
    params.Windowed = TRUE;
    IDirect3DDevice9* device = NULL;
    direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                           D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &device);
    // The device holds its own reference to the Direct3D object, so this one can go at once. After
    // a failed CreateDevice the pointer is still null, which main tests.
    direct3d->Release();
    return device;
}

// Compares the last two characters, so "Ship1.x" gives ".x" and is a mesh. A name shorter than two
// characters is compared whole, because substr would otherwise get a start that wraps below zero.
bool IsMesh(const std::string& file) {
    std::string tail = file.size() >= 2 ? file.substr(file.size() - 2) : file;
    return tail == ".x" || tail == ".X";
}

// Prints the rest of the line main began with the file's name, either the mesh's figures or the
// HRESULT it was refused with.
void Mesh(IDirect3DDevice9* device, const char* file) {
    ID3DXMesh* mesh = NULL;
    ID3DXBuffer* materials = NULL;
    DWORD count = 0;
    // System memory keeps the vertex buffer readable by the CPU for the z scan below.
    HRESULT hr = D3DXLoadMeshFromXA(file, D3DXMESH_SYSTEMMEM, device, NULL, &materials, NULL,
                                    &count, &mesh);
    if (FAILED(hr) || !mesh) {
        printf("refused: HRESULT 0x%08lx\n", static_cast<unsigned long>(hr));
        return;
    }
    printf("mesh: %lu faces, %lu vertices, %lu materials", mesh->GetNumFaces(),
           mesh->GetNumVertices(), count);
    if (materials && count) {
        // The buffer is an array of count D3DXMATERIAL entries, of which the first is described;
        // the reference is valid until materials is released.
        const D3DMATERIAL9& m = static_cast<D3DXMATERIAL*>(materials->GetBufferPointer())->MatD3D;
        printf(", first diffuse %.2f %.2f %.2f %.2f specular %.2f %.2f %.2f power %.1f", m.Diffuse.r,
               m.Diffuse.g, m.Diffuse.b, m.Diffuse.a, m.Specular.r, m.Specular.g, m.Specular.b, m.Power);
    }
    BYTE* vertices = NULL;
    float low = 1e30f, high = -1e30f;
    if (SUCCEEDED(mesh->LockVertexBuffer(D3DLOCK_READONLY, reinterpret_cast<void**>(&vertices)))) {
        for (DWORD i = 0; i < mesh->GetNumVertices(); ++i) {
            float z;
            // The position leads each vertex as three floats, so z starts at byte 8. With a stride
            // of 32 bytes, vertex 2 has its z at byte 2 * 32 + 8 = 72.
            memcpy(&z, vertices + i * mesh->GetNumBytesPerVertex() + 8, sizeof z);
            low = std::min(low, z);
            high = std::max(high, z);
        }
        mesh->UnlockVertexBuffer();
    }
    printf(", z %.2f to %.2f\n", low, high);
    if (materials) materials->Release();
    mesh->Release();
}

// Loads the file twice: as a texture, to learn the format D3DX picks for it, and into a plain
// surface, to average the texels.
void Image(IDirect3DDevice9* device, const char* file) {
    IDirect3DTexture9* texture = NULL;
    HRESULT hr = D3DXCreateTextureFromFileA(device, file, &texture);
    D3DXIMAGE_INFO info = {};
    if (FAILED(hr) || FAILED(D3DXGetImageInfoFromFileA(file, &info))) {
        printf("refused: HRESULT 0x%08lx\n", static_cast<unsigned long>(hr));
        return;
    }
    D3DSURFACE_DESC desc = {};
    // Only the format is taken from the texture. Its size may differ from the file's, as D3DX can
    // round dimensions up to powers of two, so the sizes below come from info.
    texture->GetLevelDesc(0, &desc);
    texture->Release();
    IDirect3DSurface9* surface = NULL;
    // Scratch surfaces can be locked and are not bound by the device's texture size or format
    // limits.
    device->CreateOffscreenPlainSurface(info.Width, info.Height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH,
                                        &surface, NULL);
    D3DLOCKED_RECT locked = {};
    // The surface has the file's own size, so no filter is needed and the texels arrive unscaled;
    // the colour key of 0 turns keying off. The tests run left to right, so a missing surface is
    // never loaded into or locked.
    if (!surface || FAILED(D3DXLoadSurfaceFromFileA(surface, NULL, NULL, file, NULL, D3DX_FILTER_NONE, 0, NULL)) ||
        FAILED(surface->LockRect(&locked, NULL, D3DLOCK_READONLY))) {
        printf("image: %ux%u, texture format %d, texels not readable\n", info.Width, info.Height, desc.Format);
        if (surface) surface->Release();
        return;
    }
    double sum[4] = {};  // B, G, R, A in memory
    // Rows are stepped by Pitch, which may exceed Width * 4 when they are padded.
    for (UINT y = 0; y < info.Height; ++y)
        for (UINT x = 0; x < info.Width; ++x)
            for (int c = 0; c < 4; ++c) sum[c] += static_cast<BYTE*>(locked.pBits)[y * locked.Pitch + x * 4 + c];
    surface->UnlockRect();
    surface->Release();
    // Converted to double before multiplying, so that a large image cannot overflow 32 bits.
    const double texels = double(info.Width) * info.Height;
    // The sums are in memory order, so red is read from sum[2] and blue from sum[0].
    printf("image: %ux%u, texture format %d (%s), mean R G B A %.1f %.1f %.1f %.1f\n", info.Width,
           info.Height, desc.Format, desc.Format == D3DFMT_A8R8G8B8 ? "alpha" : "no alpha",
           sum[2] / texels, sum[1] / texels, sum[0] / texels, sum[3] / texels);
}

}  // namespace

// Exits 2 only when there is no device; a refused file is reported on its line and leaves the exit
// code at 0.
int main(int argc, char** argv) {
    IDirect3DDevice9* device = CreateDevice();
    if (!device) {
        printf("file_survey_d3dx: no Direct3D device\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        printf("%s | ", argv[i]);
        if (IsMesh(argv[i])) Mesh(device, argv[i]);
        else Image(device, argv[i]);
        // Flushed after each file, so that finished lines reach a pipe or log even if a later file
        // ends the process.
        fflush(stdout);
    }
    device->Release();
    return 0;
}
