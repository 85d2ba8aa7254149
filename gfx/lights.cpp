/*
 * Fills two Direct3D lights kept in globals, so that SetupLights can run again after a device
 * reset with light 1 at the last shipWorldPosition, while UpdateShipLight changes nothing but the
 * position.
 */
#include "gfx/lights.h"

#include "state/settings.h"

D3DLIGHT9 directionalLight;
D3DLIGHT9 shipLight;
D3DXVECTOR3 shipWorldPosition(0, 0, 0);

void SetupLights() {
    directionalLight = D3DLIGHT9{};
    directionalLight.Type = D3DLIGHT_DIRECTIONAL;
    directionalLight.Diffuse = D3DCOLORVALUE{0.5f, 0.5f, 0.3f, 1.0f};
    directionalLight.Direction = D3DVECTOR{-1.0f, -0.3f, -1.0f};
    device->SetLight(0, &directionalLight);
    device->LightEnable(0, TRUE);

    shipLight = D3DLIGHT9{};
    shipLight.Type = D3DLIGHT_POINT;
    shipLight.Diffuse = D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 1.0f};
    shipLight.Position = shipWorldPosition;
    shipLight.Range = 100.0f;
    shipLight.Falloff = 1.0f;
    // With only the linear term set, brightness falls as 1 / distance: 0.1 at 10 units, 0.01 at
    // 100, and nothing beyond Range.
    shipLight.Attenuation0 = 0.0f;
    shipLight.Attenuation1 = 1.0f;
    shipLight.Attenuation2 = 0.0f;
    // Theta, Phi and Falloff shape spotlights only; a point light ignores them.
    shipLight.Theta = 0.0174532924f;
    shipLight.Phi = 0.08726646f;
    device->SetLight(1, &shipLight);
    device->LightEnable(1, TRUE);
}

void UpdateShipLight() {
    shipWorldPosition = D3DXVECTOR3(-position.x, -position.y, -position.z);
    shipLight.Position = shipWorldPosition;
    device->SetLight(1, &shipLight);
}
