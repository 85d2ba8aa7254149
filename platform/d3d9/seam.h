// What our D3DX (platform/d3dx9/) needs of the device beyond the Direct3D 9 interfaces
// (Linux build only): the one door from d3dx9 into d3d9. Every OpenGL call stays behind it in
// d3d9/; d3dx9 includes this and the public d3d9/d3d9.h (with its d3d9/types.h) and nothing else
// of d3d9, and d3d9/internal.h is d3d9's own.
//
// Who uses what:
//   d3dx9/texture.cpp  file textures: PlatformCreateFileTexture, PlatformQueueUpload with its
//                      PlatformLevelFill, PlatformWriteImageLevel, PlatformLargestTextureSize,
//                      and PlatformCompleteUploads, the work it gives the decoder's wait
//   d3dx9/mesh.cpp     PlatformMeshBuffers: made, written, drawn and freed here
//   d3dx9/text.cpp     the quad batch: a PlatformQuadAtlas made and freed per font,
//                      PlatformBeginQuads and PlatformAddQuad per text; platformSkipGl
//   d3dx9/font.cpp     PlatformAddDefaultPoolObjects, as the font is told of the device's loss
//   d3dx9/surface.cpp  PlatformReadSurface, for saving a surface to a file
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/d3d9/d3d9.h"

// Textures read from files (d3dx9/texture.cpp).

// A managed colour texture with a full chain for a file's pixels, its storage made when its
// queued levels are written (PlatformQueueUpload): the driver's allocation and clearing of the
// memory then overlap the next file's decode instead of preceding it. A size GL cannot hold is
// refused here; a failure when the storage is made reads as a texture with no GL object.
HRESULT PlatformCreateFileTexture(IDirect3DDevice9* device, UINT width, UINT height,
                                  D3DFORMAT format, IDirect3DTexture9** texture);

// Writes every level of an image (width x height at level 0, `levels` levels) from data, with
// PlatformWriteImageLevel. d3dx9/texture.cpp's FillFromFile is the one the program queues.
typedef void (*PlatformLevelFill)(PlatformTextureImpl* image, UINT width, UINT height,
                                  UINT levels, void* data);

// Queues fill for an image, or runs it at once while platformImmediateUploads is set. drop
// frees data: exactly one drop follows each queueing, after the fill or in place of it when the
// image dies first or its GL context is gone. An image has one queued upload at most; a later
// one replaces it.
void PlatformQueueUpload(PlatformTextureImpl* image, PlatformLevelFill fill,
                         void (*drop)(void* data), void* data);

// Runs every queued upload, in order. The texture loader hands it to the decoder's wait
// (platformWhileDecoding), so that one file's levels go up while the next file decodes; it
// also runs at Present, at the device's end and before a pending texture is used.
void PlatformCompleteUploads();

// The byte order of 4-byte texels handed to a level write: kTexelsBgra, the platform's
// A8R8G8B8 in memory, or kTexelsRgba, the order the storage keeps, which goes up as a plain copy.
enum PlatformTexelOrder { kTexelsBgra, kTexelsRgba };

// Writes one level of an image from rows of 4-byte texels, top row first, rows `pitch` bytes
// apart, with no look at its queue: for a PlatformLevelFill alone.
HRESULT PlatformWriteImageLevel(PlatformTextureImpl* image, UINT level, const void* pixels,
                                size_t pitch, PlatformTexelOrder order);

// The largest texture side of the current GL context.
UINT PlatformLargestTextureSize();

// Mesh buffers (d3dx9/mesh.cpp).

// A mesh's vertices and indices in GL buffers, with the vertex layout of its FVF (position,
// then normal, diffuse colour and one texture coordinate where the FVF has them).
struct PlatformMeshBuffers;

// Made in the device's current GL context from `vertexBytes` of vertices `stride` bytes apart
// and `indexBytes` of indices.
PlatformMeshBuffers* PlatformMakeMeshBuffers(IDirect3DDevice9* device, DWORD fvf, DWORD stride,
                                             const void* vertices, size_t vertexBytes,
                                             const void* indices, size_t indexBytes);
// Rewrite the whole vertex or index buffer (the same size as made); nothing once the GL
// context they were made in is gone.
void PlatformWriteMeshVertices(PlatformMeshBuffers* buffers, const void* vertices, size_t bytes);
void PlatformWriteMeshIndices(PlatformMeshBuffers* buffers, const void* indices, size_t bytes);
// What an index range's positions prove (d3dx9/shell.h): it is a closed shell that each ray
// from any point within `inner` of the origin crosses exactly once, every point of it at least
// `inner` and at most `outer` from the origin (object space). Drawn from inside, its faces never
// cover one another, so a depth test that all of them pass can be left out (d3d9/depth.h).
struct PlatformMeshShell {
    float inner, outer;
};

// Draws `indexCount` indices from `firstIndex` on as triangles with the device's current state.
// bounds, when given, is a box around every position (minimum x, y, z, maximum x, y, z, object
// space): a draw wholly outside the view volume is dropped. shell, when given, is the range's.
void PlatformDrawMeshRange(IDirect3DDevice9* device, const PlatformMeshBuffers* buffers,
                           DWORD firstIndex, DWORD indexCount, bool index32, const float* bounds,
                           const PlatformMeshShell* shell);
// Gives the buffers back (their GL objects where their context lives); null is allowed.
void PlatformFreeMeshBuffers(PlatformMeshBuffers* buffers);

// The quad batch of text (d3dx9/text.cpp).

// A one-channel coverage image (width x height bytes, rows top first) that quads are drawn
// from: alpha-blended over the current render target in one colour, with no depth test and no
// culling, clipped only by the viewport. The coverage stays the caller's and must live as long
// as the atlas; its GL objects are made on the first draw.
struct PlatformQuadAtlas;

PlatformQuadAtlas* PlatformMakeQuadAtlas(IDirect3DDevice9* device, int width, int height,
                                         const uint8_t* coverage);
// Draws what of it waits first (while a GL context is current), then gives it back.
void PlatformFreeQuadAtlas(PlatformQuadAtlas* atlas);

// Opens quads of the atlas in color (D3DCOLOR) under the device's viewport as it is now. They
// wait with the quads already waiting when those share atlas, colour and viewport (a frame's
// HUD is one draw); anything else that reaches GL draws them first. False when the text program
// cannot be built.
bool PlatformBeginQuads(PlatformQuadAtlas* atlas, D3DCOLOR color);
// Adds one quad to those opened: four corners, each x, y in target pixels (x right, y down from
// the top-left corner) and u, v in atlas texels.
void PlatformAddQuad(const float corners[16]);

// Benchmark hook: while set, clears, draws, text and Present send nothing to OpenGL, so that
// the CPU time of the app and of the layer's own bookkeeping can be measured alone.
extern bool platformSkipGl;

// Device loss (d3dx9/font.cpp).

// Counts `count` (negative: gives back) of the program's live objects that hold default-pool
// memory and so stand in the way of the device's reset.
void PlatformAddDefaultPoolObjects(IDirect3DDevice9* device, int count);

// Surfaces (d3dx9/surface.cpp).

// Reads a colour surface back into pixels: BGRA8, top row first, rows `pitch` bytes apart. The
// alpha of an X8R8G8B8 surface reads as 255.
HRESULT PlatformReadSurface(IDirect3DSurface9* surface, void* pixels, size_t pitch);
