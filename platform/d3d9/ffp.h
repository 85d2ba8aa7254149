// The fixed-function pipeline of our Direct3D 9 device as generated GLSL 330 programs.
//
// A program is chosen by a key of the few state bits that change its code (vertex format,
// lighting, texture, specular, renormalisation, material colour sources); everything else goes
// in uniforms. Each program remembers which version of each input it last received, so a draw
// sends only what changed since that program last drew.
//
// Transform: view-space position = view * world * p (matrices uploaded as they lie, which
// transposes the platform's row-vector matrices into GL's column-vector form); clip y is
// negated so that the image's first row is GL window row 0; the result moves by half a pixel
// of the viewport to the platform's pixel centres; clip depth is remapped to -1..1 in the shader
// when glClipControl is not available.
// Lighting: per vertex in view space, as the platform's fixed function does it (see d3d9/ffp.cpp).
#pragma once

#include <cstdint>

#include "platform/d3d9/internal.h"

enum : uint32_t {
    kFfpNormal = 1u << 0,
    kFfpColor = 1u << 1,
    kFfpTexCoord = 1u << 2,
    kFfpLighting = 1u << 3,
    kFfpTextured = 1u << 4,
    kFfpSpecular = 1u << 5,
    kFfpNormalize = 1u << 6,
    kFfpDiffuseFromVertex = 1u << 7,
    kFfpAmbientFromVertex = 1u << 8,
    kFfpEmissiveFromVertex = 1u << 9,
    kFfpSpecularFromVertex = 1u << 10,
    // The world matrix comes per instance from attributes 4..7 (gathered draws, unlit only).
    kFfpInstanced = 1u << 11,
    kFfpKeyCount = 1u << 12,
};

void FfpCreate(FfpCache* cache, bool remapDepth);
// Deletes the programs; glAlive false when the context is already gone.
void FfpDestroy(FfpCache* cache, bool glAlive);
// The program key for a draw of the given vertex format under the device's current state.
uint32_t FfpKey(const PlatformDeviceImpl* device, DWORD fvf);
// Makes the program of the key current (through the device's GL shadow) and sends it the inputs
// that changed since it last drew. False when the program cannot be built.
bool FfpPrepare(PlatformDeviceImpl* device, uint32_t key);
