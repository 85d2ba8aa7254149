// What a mesh range's positions prove about drawing it from inside (d3d9/seam.h's
// PlatformMeshShell), worked out when the mesh is built or rewritten.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/d3d9/seam.h"

// The shell of indexCount indices from firstIndex on (triangles; 16- or 32-bit indices into
// vertices `stride` bytes apart, each starting with its position as three floats): true, with
// *shell set, when the range is a closed surface whose every face turns the same side to the
// origin and which winds once around it; false when any of that fails or cannot be told.
bool PlatformShellOf(const uint8_t* vertices, size_t vertexCount, size_t stride,
                     const uint8_t* indices, bool index32, size_t firstIndex, size_t indexCount,
                     PlatformMeshShell* shell);
