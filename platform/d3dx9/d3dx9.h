// D3DX 9 utility library of our layer (Linux build only).
// Math: d3dx9/math.h/.cpp. Meshes (".x" over Assimp): d3dx9/mesh.cpp. Textures (SDL2_image),
// render targets, render-to-surface and surface saving: d3dx9/texture.cpp, d3dx9/surface.cpp.
// Font (SDL2_ttf, fontconfig): d3dx9/font.cpp; its text drawing: d3dx9/text.cpp.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/math.h"

struct PALETTEENTRY {
    BYTE peRed, peGreen, peBlue, peFlags;
};

class ID3DXBuffer : public PlatformUnknown {
public:
    void* GetBufferPointer() { return data_; }
    DWORD GetBufferSize() { return size_; }

    // Layer-internal: a buffer of size bytes, zeroed.
    explicit ID3DXBuffer(DWORD size);
    ~ID3DXBuffer() override;

private:
    void* data_;
    DWORD size_;
};

struct D3DXMATERIAL {
    D3DMATERIAL9 MatD3D;
    LPSTR pTextureFilename;
};

struct PlatformMeshImpl;

// A mesh as loaded: vertices in FVF order (position, normal, diffuse colour, texture
// coordinate), 16-bit indices unless D3DXMESH_32BIT or more than 65535 vertices, and one
// attribute (material index) per face; faces are grouped by attribute. Locks give the system
// copy; unlocking a vertex or index buffer sends it to GL again.
class ID3DXMesh : public PlatformUnknown {
public:
    HRESULT DrawSubset(DWORD attributeId);
    DWORD GetNumFaces();
    DWORD GetNumVertices();
    DWORD GetFVF();
    DWORD GetNumBytesPerVertex();
    DWORD GetOptions();
    HRESULT LockVertexBuffer(DWORD flags, LPVOID* data);
    HRESULT UnlockVertexBuffer();
    HRESULT LockIndexBuffer(DWORD flags, LPVOID* data);
    HRESULT UnlockIndexBuffer();
    HRESULT LockAttributeBuffer(DWORD flags, DWORD** data);
    HRESULT UnlockAttributeBuffer();

    // Layer-internal.
    ~ID3DXMesh() override;
    PlatformMeshImpl* impl = nullptr;
};

class ID3DXSprite;
struct PlatformFontImpl;

class ID3DXFont : public PlatformUnknown {
public:
    INT DrawTextA(ID3DXSprite* sprite, LPCSTR text, INT count, LPRECT rect, DWORD format,
                  D3DCOLOR color);
    // Before and after the device's Reset: the font draws nothing in between.
    HRESULT OnLostDevice();
    HRESULT OnResetDevice();

    // Layer-internal.
    ~ID3DXFont() override;
    PlatformFontImpl* impl = nullptr;
};

struct PlatformRenderToSurfaceImpl;

class ID3DXRenderToSurface : public PlatformUnknown {
public:
    HRESULT BeginScene(IDirect3DSurface9* surface, const D3DVIEWPORT9* viewport);
    HRESULT EndScene(DWORD mipFilter);
    // Before and after the device's Reset: its depth buffer (default pool) is given back and
    // made again.
    HRESULT OnLostDevice();
    HRESULT OnResetDevice();

    // Layer-internal.
    ~ID3DXRenderToSurface() override;
    PlatformRenderToSurfaceImpl* impl = nullptr;
};

typedef ID3DXBuffer* LPD3DXBUFFER;
typedef ID3DXMesh* LPD3DXMESH;
typedef ID3DXFont* LPD3DXFONT;
typedef ID3DXSprite* LPD3DXSPRITE;
typedef ID3DXRenderToSurface* LPD3DXRENDERTOSURFACE;
typedef D3DXMATERIAL* LPD3DXMATERIAL;

enum D3DXIMAGE_FILEFORMAT {
    D3DXIFF_BMP = 0,
    D3DXIFF_JPG = 1,
    D3DXIFF_TGA = 2,
    D3DXIFF_PNG = 3,
};

#define D3DXMESH_32BIT 0x001
#define D3DXMESH_MANAGED 0x220
#define D3DXMESH_SYSTEMMEM 0x110

#define D3DX_DEFAULT ((UINT)-1)
#define D3DX_FILTER_NONE 0x00000001
#define D3DX_FILTER_LINEAR 0x00000003
#define D3DX_FILTER_BOX 0x00000005

#define D3DXERR_INVALIDDATA MAKE_D3DHRESULT(2905)

HRESULT D3DXLoadMeshFromXA(LPCSTR fileName, DWORD options, LPDIRECT3DDEVICE9 device,
                           LPD3DXBUFFER* adjacency, LPD3DXBUFFER* materials,
                           LPD3DXBUFFER* effectInstances, DWORD* materialCount, LPD3DXMESH* mesh);
HRESULT D3DXCreateTextureFromFileA(LPDIRECT3DDEVICE9 device, LPCSTR fileName,
                                   LPDIRECT3DTEXTURE9* texture);
HRESULT D3DXCreateTexture(LPDIRECT3DDEVICE9 device, UINT width, UINT height, UINT mipLevels,
                          DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          LPDIRECT3DTEXTURE9* texture);
HRESULT D3DXCreateFontA(LPDIRECT3DDEVICE9 device, INT height, UINT width, UINT weight,
                        UINT mipLevels, BOOL italic, DWORD charSet, DWORD outputPrecision,
                        DWORD quality, DWORD pitchAndFamily, LPCSTR faceName, LPD3DXFONT* font);
HRESULT D3DXCreateRenderToSurface(LPDIRECT3DDEVICE9 device, UINT width, UINT height,
                                  D3DFORMAT format, BOOL depthStencil,
                                  D3DFORMAT depthStencilFormat,
                                  LPD3DXRENDERTOSURFACE* renderToSurface);
HRESULT D3DXSaveSurfaceToFileA(LPCSTR destFile, D3DXIMAGE_FILEFORMAT format,
                               LPDIRECT3DSURFACE9 surface, const PALETTEENTRY* palette,
                               const RECT* sourceRect);
