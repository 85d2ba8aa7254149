#include "scene/dust_stage.h"

#include "state/settings.h"
#include "scene/dust_particle.h"

// Near clouds fade out: each cloud adds its colour scaled by the fade level (the blend factor)
// to the target, so a cloud whose planes cross the eye does not wash out the screen.
static const DWORD dustSourceBlend = D3DBLEND_BLENDFACTOR;
static const DWORD dustDestBlend = D3DBLEND_ONE;

int DustFadeLevel(float distance) {
    if (distance <= 200.0f) return 0;
    if (distance >= 300.0f) return 255;
    return (int)((distance - 200.0f) / 100.0f * 255.0f);
}

float DistanceFromEye(const DustParticle* particle) {
    D3DXVECTOR3 eye(-position.x, -position.y, -position.z);
    D3DXVECTOR3 center = particle->GetPosition();
    D3DXVECTOR3 offset(center.x - eye.x, center.y - eye.y, center.z - eye.z);
    return D3DXVec3Length(&offset);
}

void DrawDustField() {
    device->SetRenderState(D3DRS_SRCBLEND, dustSourceBlend);
    device->SetRenderState(D3DRS_DESTBLEND, dustDestBlend);
    if (!(fovDegrees < 150.0f)) return;

    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->SetMaterial(&materials[0]);
    int count = dustCount < (int)dustParticles.size() ? dustCount : (int)dustParticles.size();
    for (int i = 0; i < count; ++i) {
        DustParticle* particle = dustParticles[i];
        float distance = DistanceFromEye(particle);
        particle->UpdateTransform(device, true);
        device->SetRenderState(D3DRS_BLENDFACTOR, (DWORD)DustFadeLevel(distance) * 0x01010101u);
        D3DXVECTOR3 screen = particle->ProjectToScreen(device);
        particle->DrawIfInFront(device, screen);
    }
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
}
