// Draw batching: see batch.h.
#include "platform/d3d9/batch.h"

#include <cstring>

#include "platform/d3d9/internal.h"
#include "platform/d3d9/ffp.h"

bool platformDrawOneByOne = false;
long platformDrawsSent = 0, platformGlDrawCalls = 0, platformDepthTestsLeftOut = 0;
void (*platformFlushText)() = nullptr;

namespace {

// Enough for a frame's dust field in a few GL draws; a fuller batch is drawn and goes on.
constexpr int kMaxInstances = 512;

// The blend states a joining draw may set again to what the batch was opened with.
const D3DRENDERSTATETYPE kBlendStates[5] = {D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND,
                                            D3DRS_DESTBLEND, D3DRS_BLENDOP, D3DRS_BLENDFACTOR};

// The open batch (device null: none). Its GL state is current: nothing reaches GL before it
// is drawn.
struct Batch {
    PlatformDeviceImpl* device;
    PlatformDrawShape shape;
    uint32_t key;
    uint32_t viewVersion, projectionVersion;
    DWORD blend[5];
    int instances;
    bool depthNeedless;  // the opener's depth test passes everywhere
    float worlds[kMaxInstances][16];  // each instance's world matrix as the device holds it
};

Batch batch = {};

bool SameShape(const PlatformDrawShape& a, const PlatformDrawShape& b) {
    return a.vertexArray == b.vertexArray && a.count == b.count && a.indexType == b.indexType &&
           a.offset == b.offset;
}

// Blend states set since the batch opened leave GL's blend as it is when each is back at the
// value the batch was opened with (a faded cloud dropped between two clear ones, say).
bool BlendAsOpened(const PlatformDeviceImpl* d) {
    for (int i = 0; i < 5; ++i)
        if (d->renderStates[kBlendStates[i]] != batch.blend[i]) return false;
    return true;
}

void AddWorld(const PlatformDeviceImpl* d) {
    std::memcpy(batch.worlds[batch.instances], &d->world.m[0][0], sizeof batch.worlds[0]);
    ++batch.instances;
    ++platformDrawsSent;
}

// Whether the vertex array's instance attributes already read the device's instance buffer;
// if not, they are taken as set from now (the caller sets them). A full list leaves the rest to
// be set at each draw.
bool InstancesAttached(PlatformDeviceImpl* d, GLuint vertexArray) {
    for (int i = 0; i < d->instancedArrayCount; ++i)
        if (d->instancedArrays[i] == vertexArray) return true;
    constexpr int kListed = sizeof d->instancedArrays / sizeof d->instancedArrays[0];
    if (d->instancedArrayCount < kListed) d->instancedArrays[d->instancedArrayCount++] = vertexArray;
    return false;
}

// Sends the gathered instances as one draw; the batch stays open, empty. depthDead: a clear of
// the depth the draw would write comes next.
void DrawGathered(bool depthDead = false) {
    PlatformDeviceImpl* d = batch.device;
    if (batch.instances == 0) return;
    if (!d->instanceBuffer) glGenBuffers(1, &d->instanceBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, d->instanceBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(batch.instances * sizeof batch.worlds[0]),
                 batch.worlds, GL_STREAM_DRAW);
    if (d->gl.vertexArray != batch.shape.vertexArray) {
        glBindVertexArray(batch.shape.vertexArray);
        d->gl.vertexArray = batch.shape.vertexArray;
    }
    if (!InstancesAttached(d, batch.shape.vertexArray)) {
        // The mat4 attribute takes four locations, a row of the row-major matrix each.
        for (GLuint row = 0; row < 4; ++row) {
            glEnableVertexAttribArray(4 + row);
            glVertexAttribPointer(4 + row, 4, GL_FLOAT, GL_FALSE, sizeof batch.worlds[0],
                                  reinterpret_cast<const void*>(row * 4 * sizeof(float)));
            glVertexAttribDivisor(4 + row, 1);
        }
    }
    if (batch.depthNeedless && depthDead) {
        if (d->gl.depthTest != 0) {
            glDisable(GL_DEPTH_TEST);
            d->gl.depthTest = 0;
            d->dirty |= kDirtyDepth;
        }
        ++platformDepthTestsLeftOut;
    }
    glDrawElementsInstanced(GL_TRIANGLES, batch.shape.count, batch.shape.indexType,
                            reinterpret_cast<const void*>(batch.shape.offset), batch.instances);
    ++platformGlDrawCalls;
    batch.instances = 0;
}

}  // namespace

bool PlatformDrawBatches(uint32_t key) { return !platformDrawOneByOne && !(key & kFfpLighting); }

bool PlatformDrawJoins(PlatformDeviceImpl* d, const PlatformDrawShape& shape, uint32_t key) {
    if (batch.device != d || batch.key != key || !SameShape(batch.shape, shape)) return false;
    if (batch.depthNeedless) return false;
    if (d->versions.view != batch.viewVersion ||
        d->versions.projection != batch.projectionVersion)
        return false;
    if (d->dirty & ~kDirtyBlend) return false;
    if (d->dirty) {
        if (!BlendAsOpened(d)) return false;
        d->dirty = 0;
    }
    if (batch.instances == kMaxInstances) DrawGathered();
    AddWorld(d);
    return true;
}

void PlatformOpenBatch(PlatformDeviceImpl* d, const PlatformDrawShape& shape, uint32_t key,
                       bool depthNeedless) {
    batch.device = d;
    batch.depthNeedless = depthNeedless;
    batch.shape = shape;
    batch.key = key;
    batch.viewVersion = d->versions.view;
    batch.projectionVersion = d->versions.projection;
    for (int i = 0; i < 5; ++i) batch.blend[i] = d->renderStates[kBlendStates[i]];
    batch.instances = 0;
    AddWorld(d);
}

namespace {

void Flush(bool depthDead) {
    if (batch.device) {
        DrawGathered(depthDead);
        batch.device = nullptr;
    }
    if (platformFlushText) platformFlushText();
}

}  // namespace

void PlatformFlushDraws() { Flush(false); }

void PlatformFlushDrawsBeforeDepthClear() { Flush(true); }

void PlatformEndBatches(PlatformDeviceImpl* d) {
    if (batch.device == d) PlatformFlushDraws();
    if (d->instanceBuffer && PlatformGlAlive(d->generation)) glDeleteBuffers(1, &d->instanceBuffer);
    d->instanceBuffer = 0;
    d->instancedArrayCount = 0;
}

void PlatformForgetVertexArray(PlatformDeviceImpl* d, GLuint vertexArray) {
    PlatformGlShadow& gl = d->gl;
    if (gl.vertexArray == vertexArray) gl.vertexArray = PlatformGlShadow::kUnknown;
    for (int i = 0; i < d->instancedArrayCount; ++i)
        if (d->instancedArrays[i] == vertexArray) {
            d->instancedArrays[i] = d->instancedArrays[--d->instancedArrayCount];
            break;
        }
}
