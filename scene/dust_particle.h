// One dust cloud: its place, attitude and motion, and the shared mesh and texture it is drawn
// with. World units; angles in radians; drift and spin per frame.
#pragma once

#include "platform/platform.h"

struct DustParticle {
    D3DXVECTOR3 center;    // world position of the mesh origin
    D3DXVECTOR3 drift;     // added to center at every step
    D3DXVECTOR3 rotation;  // angles about X, Y and Z
    D3DXVECTOR3 spin;      // added to rotation at every step
    float scale;           // the mesh is drawn scaled by 500 x scale
    LPD3DXMESH mesh;       // shared, not owned
    LPDIRECT3DTEXTURE9 texture;  // shared, not owned

    DustParticle(D3DXVECTOR3 center, D3DXVECTOR3 drift, D3DXVECTOR3 rotation, D3DXVECTOR3 spin,
                 float scale, LPD3DXMESH mesh, LPDIRECT3DTEXTURE9 texture);

    D3DXVECTOR3 GetPosition() const;

    // Sets the world transform scale x Rx x Ry x Rz x translation(center); with step, then
    // advances center by drift and rotation by spin (seen in the next frame's draw).
    void UpdateTransform(LPDIRECT3DDEVICE9 device, bool step);

    // Viewport position (pixels, depth 0..1) of the origin of the device's current world
    // transform, through the view and projection read back from the device.
    D3DXVECTOR3 ProjectToScreen(LPDIRECT3DDEVICE9 device) const;

    // Draws the mesh with the texture when the screen position is in front (ScreenInFront).
    void DrawIfInFront(LPDIRECT3DDEVICE9 device, const D3DXVECTOR3& screen) const;
};

// True for a screen position whose depth is below 1: in front of the eye, nearer than far.
bool ScreenInFront(const D3DXVECTOR3& screen);
