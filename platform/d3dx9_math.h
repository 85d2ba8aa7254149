// D3DX 9 math of our layer (Linux build only): vectors, quaternions and matrices in single
// precision, row vectors (a point is the row (x, y, z, 1) times the matrix), with the published
// meaning, argument order and aliasing rules of the platform's routines (outputs may alias
// inputs). Implementation: d3dx9_math.cpp.
#pragma once

#include "d3d9_types.h"

struct D3DXVECTOR3 : public D3DVECTOR {
    D3DXVECTOR3() = default;
    D3DXVECTOR3(float fx, float fy, float fz) {
        x = fx;
        y = fy;
        z = fz;
    }
};

struct D3DXVECTOR4 {
    float x, y, z, w;
};

struct D3DXQUATERNION {
    float x, y, z, w;
};

struct D3DXMATRIX : public D3DMATRIX {
    D3DXMATRIX() = default;
};
