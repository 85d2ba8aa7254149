#include "gfx/assets.h"

#include <cstdio>

#include "state/settings.h"

namespace {

LPD3DXBUFFER materialsBuffer;
DWORD materialCount;

const char* const meshFiles[4] = {"inverse_ball_billboard.x", "inverse_ball3.x", "Ship1.x",
                                  "Dust_Lo.x"};
const char* const textureFiles[5] = {"images/starfield3.png", "images/galaxy_core.jpg",
                                     "images/galaxyclean.jpg", "images/shipshade.jpg",
                                     "images/dustcloud.jpg"};

// The reason says what to do where there is something to do: the platform's text for the
// failed call, with the advice that fits how the program was started.
void ReportAssetFailure(const char* file, const char* why) {
    fprintf(stderr, "spaceflight: cannot load %s: %s\n", file, why);
}

}  // namespace

bool LoadAssets() {
    LPD3DXMESH* meshes[4] = {&billboardMesh, &skyMesh, &shipMesh, &dustMesh};
    for (int i = 0; i < 4; ++i) {
        // The first three loads ask for the materials; each replaces the buffer of the one
        // before, so what is left is the ship's. A replaced buffer is never read: give it back.
        LPD3DXBUFFER* buffer = i < 3 ? &materialsBuffer : NULL;
        if (buffer && *buffer) {
            (*buffer)->Release();
            *buffer = NULL;
        }
        HRESULT hr = D3DXLoadMeshFromXA(meshFiles[i], D3DXMESH_SYSTEMMEM, device, NULL, buffer,
                                        NULL, &materialCount, meshes[i]);
        if (FAILED(hr) || !*meshes[i]) {
            ReportAssetFailure(meshFiles[i], DescribeFailure(hr));
            return false;
        }
        // The ship's own count, before the dust load writes the shared variable again.
        if (i == 2 && (!materialsBuffer || materialCount == 0)) {
            ReportAssetFailure(meshFiles[i], "the mesh carries no material");
            return false;
        }
    }

    D3DXMATERIAL* shipMaterials = (D3DXMATERIAL*)materialsBuffer->GetBufferPointer();
    materials = new D3DMATERIAL9[8]();
    textures = new LPDIRECT3DTEXTURE9[8]();

    materials[0] = shipMaterials[0].MatD3D;
    materials[0].Diffuse.r = materials[0].Diffuse.g = materials[0].Diffuse.b = 1.0f;
    materials[0].Diffuse.a = 1.0f;
    materials[0].Ambient.r = materials[0].Ambient.g = materials[0].Ambient.b = 1.0f;
    materials[0].Ambient.a = 1.0f;

    for (int slot = 0; slot < 5; ++slot) {
        HRESULT hr = D3DXCreateTextureFromFileA(device, textureFiles[slot], &textures[slot]);
        if (FAILED(hr) || !textures[slot]) {
            ReportAssetFailure(textureFiles[slot], DescribeFailure(hr));
            return false;
        }
    }
    return true;
}
