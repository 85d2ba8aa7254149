// The two lights: a fixed yellowish directional light 0 and a white point light 1 that stays
// at the ship (world coordinates).
#pragma once

#include "platform/platform.h"

extern D3DLIGHT9 directionalLight;
extern D3DLIGHT9 shipLight;
extern D3DXVECTOR3 shipWorldPosition;  // -position, refreshed every frame

// Defines and enables both lights on the device, once at start-up.
void SetupLights();

// Moves light 1 to the ship's world position just integrated, and hands it to the device.
void UpdateShipLight();
