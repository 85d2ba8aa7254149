// A quad drawn through the device's own fixed-function path with raw GL buffers, for the layer
// tests of what the device sends to GL.
#pragma once

#include <algorithm>
#include <cstddef>

#include "platform/d3d9/batch.h"
#include "platform/d3d9/internal.h"
#include "platform/platform.h"

// A quad of four vertices (x, y, z, BGRA colour) covering the given clip-space box, drawn through
// the device's own fixed-function path; withBounds: the draw is given the quad's box, as a
// mesh's draws are.
struct ColouredVertex {
    float x, y, z;
    DWORD colour;
};

inline void DrawQuad(IDirect3DDevice9* device, float x0, float y0, float x1, float y1, DWORD colour,
                     bool withBounds = false) {
    // Made once per GL context: a later device's context holds none of an earlier one's names.
    static GLuint vertexArray, vertexBuffer, indexBuffer;
    static unsigned generation;
    if (!PlatformGlAlive(generation)) {
        generation = device->impl->generation;
        glGenVertexArrays(1, &vertexArray);
        glBindVertexArray(vertexArray);
        glGenBuffers(1, &vertexBuffer);
        glGenBuffers(1, &indexBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
        glBufferData(GL_ARRAY_BUFFER, 4 * sizeof(ColouredVertex), nullptr, GL_DYNAMIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(ColouredVertex), nullptr);
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ColouredVertex),
                              reinterpret_cast<const void*>(offsetof(ColouredVertex, colour)));
        const GLushort indices[6] = {0, 1, 2, 0, 2, 3};
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
        PlatformInvalidateGlState(device);  // the vertex array binding changed
    }
    const ColouredVertex quad[4] = {
        {x0, y0, 0.5f, colour}, {x0, y1, 0.5f, colour}, {x1, y1, 0.5f, colour}, {x1, y0, 0.5f, colour}};
    PlatformFlushDraws();  // the draws so far see the quad they were given
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof quad, quad);  // no state the device tracks
    const float bounds[6] = {std::min(x0, x1), std::min(y0, y1), 0.5f,
                             std::max(x0, x1), std::max(y0, y1), 0.5f};
    PlatformDrawIndexed(device, vertexArray, D3DFVF_XYZ | D3DFVF_DIFFUSE, 6, GL_UNSIGNED_SHORT, 0,
                        withBounds ? bounds : nullptr);
}
