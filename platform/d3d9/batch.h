// Draw batching: consecutive draws of one mesh under one state that differ only in their world
// transform go to GL as one instanced draw, which costs the driver's serial work once instead of
// once per draw. GL draws the instances in order, each as its own draw would, so the pixels are
// the same.
//
// A batch opens at a draw whose state the device has just sent to GL (with the instanced
// program of its key); its draw waits. Each next draw that changes nothing but the world
// transform joins it; anything else that reaches GL first draws the batch (PlatformFlushDraws):
// a draw that cannot join, a clear, EndScene, Present, texture and mesh writes, text, read-backs,
// raw GL use and the device's end. Lit draws (their normal matrix follows the world) go alone.
// Text waits the same way (d3d9/quads.cpp): consecutive texts of one font, colour and viewport
// are one draw.
#pragma once

#include <epoxy/gl.h>

#include <cstddef>
#include <cstdint>

struct PlatformDeviceImpl;

// One draw's geometry: the mesh's vertex array and its index range.
struct PlatformDrawShape {
    GLuint vertexArray;
    GLsizei count;
    GLenum indexType;
    size_t offset;
};

// Test hook: while set, every draw goes to GL on its own (the unbatched path), so that a test
// can compare the two pictures.
extern bool platformDrawOneByOne;

// Benchmark counters: the draws that reached GL's side of the device (neither dropped nor
// culled) and the GL draw calls they became.
extern long platformDrawsSent, platformGlDrawCalls;
// Test and benchmark counter: the GL draws sent without their depth test (d3d9/depth.h).
extern long platformDepthTestsLeftOut;

// True when a draw of the given program key may open a batch.
bool PlatformDrawBatches(uint32_t key);
// Adds the draw to the open batch when it can join it (same device, shape, key and state but
// the world transform); false when it cannot, with nothing sent.
bool PlatformDrawJoins(PlatformDeviceImpl* device, const PlatformDrawShape& shape, uint32_t key);
// Opens a batch with this draw as its first: the device has sent its state, made the instanced
// program of the key current and bound the shape's vertex array. depthNeedless: the draw's
// depth test passes everywhere (d3d9/depth.h); such a batch takes no other draw.
void PlatformOpenBatch(PlatformDeviceImpl* device, const PlatformDrawShape& shape, uint32_t key,
                       bool depthNeedless);
// Draws the open batch, if any, and closes it, and the text that waits (platformFlushText).
void PlatformFlushDraws();
// The same before a clear of the depth in the whole viewport: a batch whose depth test is
// needless goes without it, its writes being cleared at once.
void PlatformFlushDrawsBeforeDepthClear();
// Set by the quad batch while text quads wait for their draw (d3d9/quads.cpp): draws them. A
// pointer, not a call, because drawing them sends device state, which may flush in turn.
extern void (*platformFlushText)();
// At the device's end: the open batch of this device is drawn and its instance buffer deleted.
void PlatformEndBatches(PlatformDeviceImpl* device);
// A mesh's vertex array is about to be deleted: the device forgets it was bound and that its
// instance attributes were set (GL gives its name to the next vertex array made).
void PlatformForgetVertexArray(PlatformDeviceImpl* device, GLuint vertexArray);
