// Vertex and index buffers of D3DX meshes (d3d9/seam.h): a mesh's vertices and indices in GL
// buffers under one vertex array, laid out by the FVF, and drawn by index range through the
// device's indexed draw.
#include "platform/d3d9/batch.h"
#include "platform/d3d9/internal.h"

struct PlatformMeshBuffers {
    PlatformDeviceImpl* device;
    unsigned generation;  // of the GL context they were made in
    DWORD fvf;
    GLuint vertexArray, vertexBuffer, indexBuffer;
};

namespace {

// Rewrites a whole buffer; the draws that wait go first, drawn with the data as it was.
void WriteBuffer(const PlatformMeshBuffers* buffers, GLuint buffer, const void* data,
                 size_t bytes) {
    if (!PlatformGlAlive(buffers->generation)) return;
    PlatformFlushDraws();
    glBindBuffer(GL_COPY_WRITE_BUFFER, buffer);
    glBufferSubData(GL_COPY_WRITE_BUFFER, 0, static_cast<GLsizeiptr>(bytes), data);
}

}  // namespace

PlatformMeshBuffers* PlatformMakeMeshBuffers(IDirect3DDevice9* device, DWORD fvf, DWORD stride,
                                             const void* vertices, size_t vertexBytes,
                                             const void* indices, size_t indexBytes) {
    PlatformDeviceImpl* d = device->impl;
    PlatformMeshBuffers* m = new PlatformMeshBuffers{d, d->generation, fvf, 0, 0, 0};
    PlatformFlushDraws();
    glGenVertexArrays(1, &m->vertexArray);
    glBindVertexArray(m->vertexArray);
    d->gl.vertexArray = m->vertexArray;
    glGenBuffers(1, &m->vertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, m->vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertexBytes), vertices, GL_STATIC_DRAW);
    glGenBuffers(1, &m->indexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m->indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indexBytes), indices,
                 GL_STATIC_DRAW);
    size_t offset = 0;
    auto attribute = [&](GLuint location, GLint size, GLenum type, GLboolean normalized,
                         size_t bytes) {
        glEnableVertexAttribArray(location);
        glVertexAttribPointer(location, size, type, normalized, static_cast<GLsizei>(stride),
                              reinterpret_cast<const void*>(offset));
        offset += bytes;
    };
    attribute(0, 3, GL_FLOAT, GL_FALSE, 12);
    if (fvf & D3DFVF_NORMAL) attribute(1, 3, GL_FLOAT, GL_FALSE, 12);
    // A D3DCOLOR lies in memory as B, G, R, A bytes.
    if (fvf & D3DFVF_DIFFUSE) attribute(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4);
    if (fvf & D3DFVF_TEX1) attribute(3, 2, GL_FLOAT, GL_FALSE, 8);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return m;
}

void PlatformWriteMeshVertices(PlatformMeshBuffers* buffers, const void* vertices, size_t bytes) {
    WriteBuffer(buffers, buffers->vertexBuffer, vertices, bytes);
}

void PlatformWriteMeshIndices(PlatformMeshBuffers* buffers, const void* indices, size_t bytes) {
    WriteBuffer(buffers, buffers->indexBuffer, indices, bytes);
}

void PlatformDrawMeshRange(IDirect3DDevice9* device, const PlatformMeshBuffers* buffers,
                           DWORD firstIndex, DWORD indexCount, bool index32, const float* bounds,
                           const PlatformMeshShell* shell) {
    PlatformDrawIndexed(device, buffers->vertexArray, buffers->fvf,
                        static_cast<GLsizei>(indexCount),
                        index32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                        static_cast<size_t>(firstIndex) * (index32 ? 4 : 2), bounds, shell);
}

void PlatformFreeMeshBuffers(PlatformMeshBuffers* buffers) {
    if (!buffers) return;
    if (PlatformGlAlive(buffers->generation)) {
        PlatformFlushDraws();  // a batch may draw with them
        PlatformForgetVertexArray(buffers->device, buffers->vertexArray);
        glDeleteVertexArrays(1, &buffers->vertexArray);
        glDeleteBuffers(1, &buffers->vertexBuffer);
        glDeleteBuffers(1, &buffers->indexBuffer);
    }
    delete buffers;
}
