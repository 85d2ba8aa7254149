// The quad batch text is drawn with (d3d9/seam.h): quads of a one-channel coverage atlas,
// alpha-blended in one colour over the current render target, with a GLSL program of its own.
//
// Coordinates are render-target pixels, x right and y down from the top-left corner; the
// device's targets keep their top row first, so a pixel row y maps straight to GL window row y
// and no flip is needed (the window's own framebuffer is flipped by its clip origin). The state
// the draw needs is sent through the device's record of what GL holds (PlatformApplyForQuads),
// so a frame's HUD changes only what differs from the scene before it and reads nothing back.
#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "platform/d3d9/batch.h"
#include "platform/d3d9/internal.h"

struct PlatformQuadAtlas {
    PlatformDeviceImpl* device;
    int width, height;
    const uint8_t* coverage;
    // Made on the first draw (0 until then).
    GLuint texture, vertexArray, vertexBuffer, indexBuffer;
    int ringNext;  // first free quad of the vertex buffer
};

namespace {

// Quads per batch: consecutive quads of one atlas, colour and viewport wait together; more are
// drawn in several batches.
const int kBatchQuads = 1024;
// Quads in an atlas's vertex buffer. Batches are written one after another, so a batch never
// overwrites vertices an earlier draw of the frame may still read (which would make the GL wait
// for that draw); when the buffer is full its storage is handed back and refilled.
const int kRingQuads = 4096;
const int kFloatsPerQuad = 16;  // four corners of x, y in pixels and u, v in atlas texels
// The texture unit the atlas is bound to: one the device's fixed-function stages leave alone.
const GLenum kAtlasUnit = GL_TEXTURE7;
const GLint kAtlasUnitIndex = 7;

const char* const kVertexShader = R"(
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 atlasTexel;
uniform vec4 viewport;  // x, y, width, height in target pixels
out vec2 texel;
void main() {
    vec2 ndc = (position - viewport.xy) / viewport.zw * 2.0 - 1.0;
    gl_Position = vec4(ndc, 0.0, 1.0);
    texel = atlasTexel;
}
)";

const char* const kFragmentShader = R"(
in vec2 texel;
uniform sampler2D atlas;
uniform vec4 colour;  // r, g, b, a in 0..1
out vec4 fragColor;
void main() {
    float coverage = texelFetch(atlas, ivec2(texel), 0).r;
    fragColor = vec4(colour.rgb, colour.a * coverage);
}
)";

GLuint quadProgram;
GLint viewportUniform = -1, colourUniform = -1;
bool programFailed;
float batchVertices[kBatchQuads * kFloatsPerQuad];

// The one quad program of the process, built on the first use.
bool EnsureProgram(PlatformDeviceImpl* d) {
    if (quadProgram) return true;
    if (programFailed) return false;
    programFailed = true;
    PlatformFlushDraws();
    GLuint program = PlatformBuildProgram("text", "#version 330 core\n", kVertexShader,
                                          kFragmentShader);
    if (!program) return false;
    glUseProgram(program);
    d->gl.program = program;
    glUniform1i(glGetUniformLocation(program, "atlas"), kAtlasUnitIndex);
    viewportUniform = glGetUniformLocation(program, "viewport");
    colourUniform = glGetUniformLocation(program, "colour");
    quadProgram = program;
    programFailed = false;
    return true;
}

// The atlas texture, vertex array, vertex buffer (kRingQuads quads) and index buffer (two
// triangles a quad, for one batch), made on its first draw, after the device's state went to
// GL: the unpack state is the device's fixed one then, and the vertex array binding is noted.
void EnsureAtlasObjects(PlatformQuadAtlas* atlas) {
    if (atlas->texture) return;
    glActiveTexture(kAtlasUnit);
    glGenTextures(1, &atlas->texture);
    glBindTexture(GL_TEXTURE_2D, atlas->texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, atlas->width, atlas->height, 0, GL_RED,
                 GL_UNSIGNED_BYTE, atlas->coverage);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // One level, read with texelFetch: nearest and no mips keep the texture complete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glActiveTexture(GL_TEXTURE0);

    glGenVertexArrays(1, &atlas->vertexArray);
    glBindVertexArray(atlas->vertexArray);
    atlas->device->gl.vertexArray = atlas->vertexArray;
    glGenBuffers(1, &atlas->vertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, atlas->vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, kRingQuads * sizeof batchVertices / kBatchQuads, nullptr,
                 GL_STREAM_DRAW);
    const GLsizei stride = 4 * sizeof(float);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(2 * sizeof(float)));
    static GLushort indices[kBatchQuads * 6];
    for (int quad = 0; quad < kBatchQuads; ++quad) {
        GLushort first = static_cast<GLushort>(quad * 4);
        GLushort* index = &indices[quad * 6];
        index[0] = first;
        index[1] = first + 1;
        index[2] = first + 2;
        index[3] = first;
        index[4] = first + 2;
        index[5] = first + 3;
    }
    glGenBuffers(1, &atlas->indexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, atlas->indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
}

void DrawBatch(PlatformQuadAtlas* atlas, int quads) {
    const GLsizeiptr quadBytes = kFloatsPerQuad * sizeof(float);
    glBindBuffer(GL_ARRAY_BUFFER, atlas->vertexBuffer);
    if (atlas->ringNext + quads > kRingQuads) {
        glBufferData(GL_ARRAY_BUFFER, kRingQuads * quadBytes, nullptr, GL_STREAM_DRAW);
        atlas->ringNext = 0;
    }
    glBufferSubData(GL_ARRAY_BUFFER, atlas->ringNext * quadBytes, quads * quadBytes,
                    batchVertices);
    glDrawElementsBaseVertex(GL_TRIANGLES, quads * 6, GL_UNSIGNED_SHORT, nullptr,
                             atlas->ringNext * 4);
    atlas->ringNext += quads;
}

// The quads in batchVertices wait for their draw: of one atlas, in one colour, in the device's
// viewport as it was, which stays so until they are drawn (SetViewport and SetRenderTarget send
// them first). Atlas null: none wait.
struct PendingQuads {
    PlatformQuadAtlas* atlas;
    D3DCOLOR color;
    D3DVIEWPORT9 viewport;
    int quads;
};

PendingQuads pending;

// Draws the waiting quads (the flush of PlatformFlushDraws while any wait).
void DrawPendingQuads() {
    PlatformQuadAtlas* atlas = pending.atlas;
    if (!atlas) return;
    pending.atlas = nullptr;
    platformFlushText = nullptr;
    if (pending.quads == 0) return;
    PlatformDeviceImpl* d = atlas->device;
    PlatformApplyForQuads(d, quadProgram, atlas->texture ? atlas->vertexArray : 0);
    EnsureAtlasObjects(atlas);
    glActiveTexture(kAtlasUnit);
    glBindTexture(GL_TEXTURE_2D, atlas->texture);
    glBindSampler(kAtlasUnitIndex, 0);  // the unit is the quads' own: left bound afterwards
    glActiveTexture(GL_TEXTURE0);
    const D3DVIEWPORT9& v = pending.viewport;
    glUniform4f(viewportUniform, static_cast<float>(v.X), static_cast<float>(v.Y),
                static_cast<float>(v.Width), static_cast<float>(v.Height));
    const D3DCOLOR color = pending.color;
    glUniform4f(colourUniform, ((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f,
                (color & 0xFF) / 255.0f, ((color >> 24) & 0xFF) / 255.0f);
    DrawBatch(atlas, pending.quads);
    pending.quads = 0;
}

// Makes the quads to come wait with what waits already, or after drawing that.
void JoinPending(PlatformQuadAtlas* atlas, D3DCOLOR color) {
    const D3DVIEWPORT9& viewport = atlas->device->viewport;
    if (pending.atlas == atlas && pending.color == color &&
        std::memcmp(&pending.viewport, &viewport, sizeof viewport) == 0)
        return;
    PlatformFlushDraws();  // draws before them, of the device or of other quads, go first
    pending = PendingQuads{atlas, color, viewport, 0};
    platformFlushText = DrawPendingQuads;
}

}  // namespace

PlatformQuadAtlas* PlatformMakeQuadAtlas(IDirect3DDevice9* device, int width, int height,
                                         const uint8_t* coverage) {
    return new PlatformQuadAtlas{device->impl, width, height, coverage, 0, 0, 0, 0, 0};
}

void PlatformFreeQuadAtlas(PlatformQuadAtlas* atlas) {
    if (!atlas) return;
    if (pending.atlas == atlas) {
        if (SDL_GL_GetCurrentContext()) {
            PlatformFlushDraws();
        } else {
            pending.atlas = nullptr;
            platformFlushText = nullptr;
        }
    }
    if (atlas->texture && SDL_GL_GetCurrentContext()) {
        PlatformForgetVertexArray(atlas->device, atlas->vertexArray);
        glDeleteTextures(1, &atlas->texture);
        glDeleteBuffers(1, &atlas->vertexBuffer);
        glDeleteBuffers(1, &atlas->indexBuffer);
        glDeleteVertexArrays(1, &atlas->vertexArray);
    }
    delete atlas;
}

bool PlatformBeginQuads(PlatformQuadAtlas* atlas, D3DCOLOR color) {
    if (!EnsureProgram(atlas->device)) return false;
    JoinPending(atlas, color);
    return true;
}

void PlatformAddQuad(const float corners[16]) {
    std::copy_n(corners, kFloatsPerQuad, batchVertices + pending.quads * kFloatsPerQuad);
    if (++pending.quads < kBatchQuads) return;
    PlatformQuadAtlas* atlas = pending.atlas;
    const D3DCOLOR color = pending.color;
    DrawPendingQuads();
    JoinPending(atlas, color);
}
