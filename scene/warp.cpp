#include "scene/warp.h"

#include "state/settings.h"

int backdropAlpha;
D3DCOLOR backdropBlendFactor;

static const float restFov = 60.0f;
static const float peakFov = 179.95f;

/*
=================
BuildProjectionMatrix

Left-handed perspective: fovDegrees vertically, a 4:3 aspect, depth from 0.5 to 1,000,000
units.
=================
*/
void BuildProjectionMatrix(D3DXMATRIX* projection) {
    float fovy = fovDegrees * 0.0174532924f;
    float aspect = (float)((screenHeight / 0.75) / screenHeight);
    D3DXMatrixPerspectiveFovLH(projection, fovy, aspect, 0.5f, 1000000.0f);
}

/*
=================
ApplyProjection

Built afresh every frame: the warp moves the field of view from one frame to the next.
=================
*/
void ApplyProjection() {
    D3DXMATRIX projection;
    BuildProjectionMatrix(&projection);
    device->SetTransform(D3DTS_PROJECTION, &projection);
}

/*
=================
ComputeBackdropBlend

Falls linearly over the 50 degrees above 130. Evaluated in double: in single precision
160 degrees would give 101 instead of 102.
=================
*/
void ComputeBackdropBlend() {
    int a = (int)((1.0 - (fovDegrees - 130.0) / 50.0) * 255.0);
    if (a > 255 || fovDegrees < 130.0)
        a = 255;
    backdropAlpha = a;
    backdropBlendFactor = (D3DCOLOR)a * 0x01010101u;
}

// The spin of the warp: proportional to the field of view, peak values at 179.95 degrees.
static void SetWarpRates() {
    yawRate = (float)(0.0075 * fovDegrees / 179.95);
    pitchRate = (float)(0.01 * fovDegrees / 179.95);
    rollRate = (float)(0.0015 * fovDegrees / 179.95);
}

static void ClearRates() {
    yawRate = 0.0f;
    pitchRate = 0.0f;
    rollRate = 0.0f;
}

/*
=================
DecayWarp

One frame of the relaxation: the step grows by 5 % and comes off the field of view, down to
60 degrees at rest. Above 90 degrees the ship spins with the field of view; below, it glides.
=================
*/
void DecayWarp() {
    if (fovDegrees <= restFov) {
        fovDegrees = restFov;
        return;
    }
    warpStep = (float)(warpStep * 1.05);
    float candidate = fovDegrees - warpStep;
    if (candidate > restFov) {
        fovDegrees = candidate;
        if (fovDegrees > 90.0f)
            SetWarpRates();
        else
            ClearRates();
        return;
    }
    fovDegrees = restFov;
    ClearRates();
}

/*
=================
TriggerWarp

Follows the button's level: every held frame re-arms the warp.
=================
*/
void TriggerWarp() {
    if (leftButtonDown) {
        fovDegrees = peakFov;
        warpStep = 1e-7f;
    }
}
