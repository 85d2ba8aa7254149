/*
 * Places, steps and draws one dust cloud, passing the world matrix between calls through the
 * device. UpdateTransform must come first for each particle: ProjectToScreen reads that matrix
 * back, and DrawIfInFront draws with the world transform still set.
 */
#include "scene/dust_particle.h"

DustParticle::DustParticle(D3DXVECTOR3 center, D3DXVECTOR3 drift, D3DXVECTOR3 rotation,
                           D3DXVECTOR3 spin, float scale, LPD3DXMESH mesh,
                           LPDIRECT3DTEXTURE9 texture)
    : center(center), drift(drift), rotation(rotation), spin(spin), scale(scale), mesh(mesh),
      texture(texture) {}

D3DXVECTOR3 DustParticle::GetPosition() const { return center; }

void DustParticle::UpdateTransform(LPDIRECT3DDEVICE9 device, bool step) {
    float s = 500.0f * scale;
    D3DXMATRIX scaling, translation, rotationX, rotationY, rotationZ, world;
    D3DXMatrixScaling(&scaling, s, s, s);
    D3DXMatrixTranslation(&translation, center.x, center.y, center.z);
    D3DXMatrixRotationX(&rotationX, rotation.x);
    D3DXMatrixRotationY(&rotationY, rotation.y);
    D3DXMatrixRotationZ(&rotationZ, rotation.z);
    // Left factors apply first: the mesh is scaled and turned about its own origin, then moved, so
    // turning does not shift center.
    D3DXMatrixMultiply(&world, &scaling, &rotationX);
    D3DXMatrixMultiply(&world, &world, &rotationY);
    D3DXMatrixMultiply(&world, &world, &rotationZ);
    D3DXMatrixMultiply(&world, &world, &translation);
    device->SetTransform(D3DTS_WORLD, &world);
    // The matrix is already set: with center.x 10 and drift.x 0.5 the cloud is drawn at 10, while
    // GetPosition then gives 10.5.
    if (step) {
        center.x = drift.x + center.x;
        center.y = drift.y + center.y;
        center.z = drift.z + center.z;
        rotation.x = spin.x + rotation.x;
        rotation.y = spin.y + rotation.y;
        rotation.z = spin.z + rotation.z;
    }
}

D3DXVECTOR3 DustParticle::ProjectToScreen(LPDIRECT3DDEVICE9 device) const {
    D3DVIEWPORT9 viewport;
    D3DXMATRIX view, projection, world;
    device->GetViewport(&viewport);
    device->GetTransform(D3DTS_VIEW, &view);
    device->GetTransform(D3DTS_PROJECTION, &projection);
    device->GetTransform(D3DTS_WORLD, &world);
    D3DXVECTOR3 origin(0, 0, 0);
    D3DXVECTOR3 screen;
    D3DXVec3Project(&screen, &origin, &viewport, &projection, &view, &world);
    return screen;
}

// With the near plane at 0.5, a centre 10 units ahead has depth of about 0.95; one 10 behind gets
// about 1.05, its w being negative.
bool ScreenInFront(const D3DXVECTOR3& screen) { return screen.z < 1.0f; }

void DustParticle::DrawIfInFront(LPDIRECT3DDEVICE9 device, const D3DXVECTOR3& screen) const {
    if (ScreenInFront(screen)) {
        device->SetTexture(0, texture);
        mesh->DrawSubset(0);
    }
}
