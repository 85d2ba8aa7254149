// ID3DXFont::DrawTextA: the font's atlas glyphs drawn as alpha-blended quads over the current
// render target, with a GLSL program of its own.
//
// Coordinates are render-target pixels, x right and y down from the top-left corner, as the
// platform's text drawing takes them; the device's targets keep their top row first, so a
// pixel row y maps straight to GL window row y and no flip is needed. The text is drawn with
// no depth test and no culling, clipped only by the viewport. The device's own state records
// are never touched: after the draw the device's record of what GL holds is corrected for what
// the text changed, so it sends that state afresh before its next draw, and the little GL
// state it does not track is put back here.
#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>

#include "platform/d3d9/batch.h"
#include "platform/d3d9/internal.h"
#include "platform/d3dx9/font.h"

namespace {

// Glyphs per batch: consecutive texts of one font, colour and viewport wait together (a frame's
// HUD in one draw); more are drawn in several batches.
const int kBatchGlyphs = 1024;
// Glyph quads in a font's vertex buffer. Batches are written one after another, so a batch
// never overwrites vertices an earlier draw of the frame may still read (which would make the
// GL wait for that draw); when the buffer is full its storage is handed back and refilled.
const int kRingGlyphs = 4096;
const int kFloatsPerVertex = 4;  // x, y in pixels; u, v in atlas texels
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

GLuint textProgram;
GLint viewportUniform = -1, colourUniform = -1;
bool programFailed;
float batchVertices[kBatchGlyphs * 4 * kFloatsPerVertex];

// The one text program of the process, built on the first draw.
bool EnsureProgram() {
    if (textProgram) return true;
    if (programFailed) return false;
    programFailed = true;
    PlatformFlushDraws();
    GLuint program = PlatformBuildProgram("text", "#version 330 core\n", kVertexShader,
                                          kFragmentShader);
    if (!program) return false;
    GLint previous = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "atlas"), kAtlasUnitIndex);
    glUseProgram(static_cast<GLuint>(previous));
    viewportUniform = glGetUniformLocation(program, "viewport");
    colourUniform = glGetUniformLocation(program, "colour");
    textProgram = program;
    programFailed = false;
    return true;
}

// The font's atlas texture, vertex array, vertex buffer (kRingGlyphs quads) and index buffer
// (two triangles a quad, for one batch), made on its first draw.
void EnsureFontObjects(PlatformFontImpl* font) {
    if (font->texture) return;
    glActiveTexture(kAtlasUnit);
    glGenTextures(1, &font->texture);
    glBindTexture(GL_TEXTURE_2D, font->texture);
    GLint alignment = 4, rowLength = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, font->atlasWidth, font->atlasHeight, 0, GL_RED,
                 GL_UNSIGNED_BYTE, font->atlas.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    // One level, read with texelFetch: nearest and no mips keep the texture complete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);

    glGenVertexArrays(1, &font->vertexArray);
    glBindVertexArray(font->vertexArray);
    glGenBuffers(1, &font->vertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, font->vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, kRingGlyphs * sizeof batchVertices / kBatchGlyphs, nullptr,
                 GL_STREAM_DRAW);
    const GLsizei stride = kFloatsPerVertex * sizeof(float);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(2 * sizeof(float)));
    static GLushort indices[kBatchGlyphs * 6];
    for (int quad = 0; quad < kBatchGlyphs; ++quad) {
        GLushort first = static_cast<GLushort>(quad * 4);
        GLushort* index = &indices[quad * 6];
        index[0] = first;
        index[1] = first + 1;
        index[2] = first + 2;
        index[3] = first;
        index[4] = first + 2;
        index[5] = first + 3;
    }
    glGenBuffers(1, &font->indexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, font->indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
}

// GL state the device does not track but a text draw must set: read before the draw and put
// back after it. What the device does track (program, vertex array, blending, depth test,
// culling, fill) it sends again after PlatformForgetDrawState.
struct UntrackedGlState {
    GLint activeTexture, arrayBuffer;
    GLboolean stencilTest, scissorTest, srgb;
    GLboolean colourMask[4];
};

void SaveUntracked(UntrackedGlState* s) {
    glGetIntegerv(GL_ACTIVE_TEXTURE, &s->activeTexture);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s->arrayBuffer);
    s->stencilTest = glIsEnabled(GL_STENCIL_TEST);
    s->scissorTest = glIsEnabled(GL_SCISSOR_TEST);
    s->srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
    glGetBooleanv(GL_COLOR_WRITEMASK, s->colourMask);
    if (s->stencilTest) glDisable(GL_STENCIL_TEST);
    if (s->scissorTest) glDisable(GL_SCISSOR_TEST);
    if (s->srgb) glDisable(GL_FRAMEBUFFER_SRGB);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void RestoreUntracked(const UntrackedGlState& s) {
    glActiveTexture(static_cast<GLenum>(s.activeTexture));
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(s.arrayBuffer));
    if (s.stencilTest) glEnable(GL_STENCIL_TEST);
    if (s.scissorTest) glEnable(GL_SCISSOR_TEST);
    if (s.srgb) glEnable(GL_FRAMEBUFFER_SRGB);
    glColorMask(s.colourMask[0], s.colourMask[1], s.colourMask[2], s.colourMask[3]);
}

// Writes one quad of a glyph whose box's top-left corner stands at (x, y) target pixels.
float* PutQuad(float* v, const PlatformGlyph& glyph, float x, float y) {
    const float x1 = x + glyph.width, y1 = y + glyph.height;
    const float u0 = static_cast<float>(glyph.atlasX), v0 = static_cast<float>(glyph.atlasY);
    const float u1 = u0 + glyph.width, v1 = v0 + glyph.height;
    const float quad[16] = {x, y, u0, v0, x1, y, u1, v0, x1, y1, u1, v1, x, y1, u0, v1};
    return std::copy_n(quad, 16, v);
}

void DrawBatch(PlatformFontImpl* font, int glyphs) {
    if (glyphs == 0) return;
    const GLsizeiptr quadBytes = 4 * kFloatsPerVertex * sizeof(float);
    glBindBuffer(GL_ARRAY_BUFFER, font->vertexBuffer);
    if (font->ringNext + glyphs > kRingGlyphs) {
        glBufferData(GL_ARRAY_BUFFER, kRingGlyphs * quadBytes, nullptr, GL_STREAM_DRAW);
        font->ringNext = 0;
    }
    glBufferSubData(GL_ARRAY_BUFFER, font->ringNext * quadBytes, glyphs * quadBytes,
                    batchVertices);
    glDrawElementsBaseVertex(GL_TRIANGLES, glyphs * 6, GL_UNSIGNED_SHORT, nullptr,
                             font->ringNext * 4);
    font->ringNext += glyphs;
}

// The glyph quads in batchVertices wait for their draw: of one font, in one colour, in the
// device's viewport as it was, which stays so until they are drawn (SetViewport and
// SetRenderTarget send them first). Font null: none wait.
struct PendingText {
    PlatformFontImpl* font;
    D3DCOLOR color;
    D3DVIEWPORT9 viewport;
    int glyphs;
};

PendingText pending;

// Draws the waiting glyphs (the flush of PlatformFlushDraws while any wait).
void DrawPendingText() {
    PlatformFontImpl* font = pending.font;
    if (!font) return;
    pending.font = nullptr;
    platformFlushText = nullptr;
    if (pending.glyphs == 0) return;
    PlatformBindRenderTarget(font->device);
    UntrackedGlState saved;
    SaveUntracked(&saved);
    EnsureFontObjects(font);

    glUseProgram(textProgram);
    glBindVertexArray(font->vertexArray);
    glActiveTexture(kAtlasUnit);
    glBindTexture(GL_TEXTURE_2D, font->texture);
    glBindSampler(kAtlasUnitIndex, 0);  // the unit is the text's own: left bound afterwards
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    const D3DVIEWPORT9& v = pending.viewport;
    glUniform4f(viewportUniform, static_cast<float>(v.X), static_cast<float>(v.Y),
                static_cast<float>(v.Width), static_cast<float>(v.Height));
    const D3DCOLOR color = pending.color;
    glUniform4f(colourUniform, ((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f,
                (color & 0xFF) / 255.0f, ((color >> 24) & 0xFF) / 255.0f);
    DrawBatch(font, pending.glyphs);
    pending.glyphs = 0;

    RestoreUntracked(saved);
    PlatformForgetDrawState(font->device);
}

// Makes the text to come wait with what waits already, or after drawing that.
void JoinPending(PlatformFontImpl* font, D3DCOLOR color, const D3DVIEWPORT9& viewport) {
    if (pending.font == font && pending.color == color &&
        std::memcmp(&pending.viewport, &viewport, sizeof viewport) == 0)
        return;
    PlatformFlushDraws();  // draws before it, of the device or in other text, go first
    pending = PendingText{font, color, viewport, 0};
    platformFlushText = DrawPendingText;
}

}  // namespace

void PlatformReleaseFontText(PlatformFontImpl* font) {
    if (pending.font == font) {
        if (SDL_GL_GetCurrentContext()) {
            PlatformFlushDraws();
        } else {
            pending.font = nullptr;
            platformFlushText = nullptr;
        }
    }
    if (!font->texture || !SDL_GL_GetCurrentContext()) return;
    glDeleteTextures(1, &font->texture);
    glDeleteBuffers(1, &font->vertexBuffer);
    glDeleteBuffers(1, &font->indexBuffer);
    glDeleteVertexArrays(1, &font->vertexArray);
    font->texture = font->vertexBuffer = font->indexBuffer = font->vertexArray = 0;
}

// Draws text with its first line's top at rect->top and its pen starting at rect->left,
// left-top aligned; '\n' starts a new line one cell height down. DT_NOCLIP and every other
// format give the same picture here: nothing is clipped to the rectangle. Returns the height
// of the text in pixels (lines x cell height), 0 on failure.
INT ID3DXFont::DrawTextA(ID3DXSprite*, LPCSTR text, INT count, LPRECT rect, DWORD, D3DCOLOR color) {
    if (!impl || !impl->device || impl->lost || !text || !rect) return 0;
    if (count < 0) count = static_cast<INT>(strlen(text));
    const int lineCount = 1 + static_cast<int>(std::count(text, text + count, '\n'));
    if (count == 0) return 0;
    if (platformSkipGl) return lineCount * impl->cellHeight;
    if (!EnsureProgram()) return 0;

    D3DVIEWPORT9 viewport;
    impl->device->GetViewport(&viewport);
    JoinPending(impl, color, viewport);
    float penX = static_cast<float>(rect->left);
    float lineTop = static_cast<float>(rect->top);
    float* next = batchVertices + pending.glyphs * 4 * kFloatsPerVertex;
    for (INT i = 0; i < count; ++i) {
        unsigned char character = static_cast<unsigned char>(text[i]);
        if (character == '\n') {
            penX = static_cast<float>(rect->left);
            lineTop += static_cast<float>(impl->cellHeight);
            continue;
        }
        // Characters outside the atlas take the place of a '?'.
        if (character < kFontFirstGlyph || character > kFontLastGlyph) character = '?';
        const PlatformGlyph& glyph = impl->glyphs[character - kFontFirstGlyph];
        if (glyph.width > 0) {
            next = PutQuad(next, glyph, penX + glyph.offsetX, lineTop + glyph.offsetY);
            if (++pending.glyphs == kBatchGlyphs) {
                DrawPendingText();
                JoinPending(impl, color, viewport);
                next = batchVertices;
            }
        }
        penX += static_cast<float>(glyph.advance);
    }
    return lineCount * impl->cellHeight;
}
