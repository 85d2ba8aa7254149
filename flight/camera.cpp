#include "flight/camera.h"

#include "state/settings.h"

// Scratch of one frame's turn; only viewMatrix carries the attitude to the next frame.
static D3DXQUATERNION viewQuaternion, turnQuaternion, orientation;
static D3DXMATRIX rotationMatrix, inverseRotation;

static void SetStartAxes() {
    axisForward = D3DXVECTOR3(0.0f, 0.0f, 1.0f);
    axisRight = D3DXVECTOR3(1.0f, 0.0f, 0.0f);
    axisDown = D3DXVECTOR3(0.0f, -1.0f, 0.0f);
}

/*
=================
ResetCamera

The start attitude: the identity view (eye at the origin, looking along +z) and its axes.
=================
*/
void ResetCamera() {
    D3DXMatrixIdentity(&viewMatrix);
    SetStartAxes();
}

/*
=================
TurnViewMatrix

The previous attitude followed by a yaw-pitch-roll turn, so the turn acts about the ship's
current axes. Renormalised every frame, which keeps the attitude a pure rotation.
=================
*/
void TurnViewMatrix() {
    float yaw = yawRate * 60 / framesPerSecond;
    float pitch = pitchRate * 60 / framesPerSecond;
    float roll = rollRate * 60 / framesPerSecond;

    D3DXQuaternionRotationMatrix(&viewQuaternion, &viewMatrix);
    D3DXQuaternionRotationYawPitchRoll(&turnQuaternion, yaw, pitch, roll);
    D3DXQuaternionMultiply(&orientation, &viewQuaternion, &turnQuaternion);
    D3DXQuaternionNormalize(&orientation, &orientation);
    D3DXMatrixRotationQuaternion(&rotationMatrix, &orientation);
    D3DXMatrixTranslation(&viewMatrix, position.x, position.y, position.z);
    D3DXMatrixMultiply(&viewMatrix, &viewMatrix, &rotationMatrix);
}

/*
=================
DeriveShipAxes

The images of view-space +Z, +X and -Y in world space, through the inverse rotation.
=================
*/
void DeriveShipAxes() {
    SetStartAxes();
    D3DXMatrixInverse(&inverseRotation, NULL, &rotationMatrix);
    D3DXVECTOR3* axes[3] = {&axisForward, &axisRight, &axisDown};
    for (D3DXVECTOR3* axis : axes) {
        D3DXVECTOR4 r;
        D3DXVec3Transform(&r, axis, &inverseRotation);
        *axis = D3DXVECTOR3(r.x, r.y, r.z);
    }
}

/*
=================
UpdateCamera

Turns the attitude by this frame's rates, sets it as the view transform and derives the
ship's axes from it, for the thrusters of the next frame.
=================
*/
void UpdateCamera() {
    TurnViewMatrix();
    device->SetTransform(D3DTS_VIEW, &viewMatrix);
    DeriveShipAxes();
}
