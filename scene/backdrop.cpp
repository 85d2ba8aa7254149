/*
 * Draws both spheres unlit under one shared world transform and moves the warp on by one frame on
 * the way. fovDegrees picks the branch and the blend before DecayWarp and TriggerWarp change it,
 * so their result shows in the next frame's choice.
 */
#include "scene/backdrop.h"

#include "state/settings.h"
#include "scene/warp.h"

// Scaling is the left factor and applies first, so the offset stays unscaled: position.x = 3 puts
// the centre at -3, not -30.
void BuildBackdropWorld(D3DXMATRIX* world) {
    D3DXMATRIX scaling, translation;
    D3DXMatrixScaling(&scaling, 10.0f, 10.0f, 10.0f);
    D3DXMatrixTranslation(&translation, -position.x, -position.y, -position.z);
    D3DXMatrixMultiply(world, &scaling, &translation);
}

static void SetBlend(DWORD source, DWORD dest) {
    device->SetRenderState(D3DRS_SRCBLEND, source);
    device->SetRenderState(D3DRS_DESTBLEND, dest);
}

void DrawBackdrop() {
    D3DXMATRIX world;
    BuildBackdropWorld(&world);
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetMaterial(&materials[0]);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);

    if (fovDegrees > 60.0f) {
        // Warp: the clean galaxy opaque, then the core image mixed over it by the blend factor.
        ComputeBackdropBlend();
        device->SetRenderState(D3DRS_BLENDFACTOR, backdropBlendFactor);
        SetBlend(D3DBLEND_ONE, D3DBLEND_ZERO);
        device->SetTexture(0, textures[2]);
        billboardMesh->DrawSubset(0);
        SetBlend(D3DBLEND_BLENDFACTOR, D3DBLEND_INVBLENDFACTOR);
        DecayWarp();
    } else {
        SetBlend(D3DBLEND_ONE, D3DBLEND_ZERO);
        DecayWarp();
    }
    // Runs after the decay, so a held button ends the frame at 179.95 and not one step below.
    TriggerWarp();

    device->SetTexture(0, textures[1]);
    billboardMesh->DrawSubset(0);

    // Stars add over the galaxy: result = star + previous x (1 - star).
    SetBlend(D3DBLEND_ONE, D3DBLEND_INVSRCCOLOR);
    device->SetTexture(0, textures[0]);
    skyMesh->DrawSubset(0);

    device->Clear(0, NULL, D3DCLEAR_ZBUFFER, 0xff000000, 1.0f, 0);
    SetBlend(D3DBLEND_ONE, D3DBLEND_ZERO);
}
