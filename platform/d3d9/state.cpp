// The lazy hand-over of the device's state to OpenGL: each group of state the app changed
// (blend, depth, raster, viewport, target, sampler, texture) is sent just before the clear or
// draw that needs it, and only where it differs from what GL was last sent (the shadow in
// PlatformGlShadow). See d3d9/internal.h for how the platform's pixel rows meet GL's.
#include <cstring>

#include "platform/d3d9/batch.h"
#include "platform/d3d9/internal.h"

namespace {

GLenum GlBlend(DWORD blend, bool targetHasAlpha) {
    switch (blend) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    // An X8 target has no alpha: it reads as 1.
    case D3DBLEND_DESTALPHA: return targetHasAlpha ? GL_DST_ALPHA : GL_ONE;
    case D3DBLEND_INVDESTALPHA: return targetHasAlpha ? GL_ONE_MINUS_DST_ALPHA : GL_ZERO;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    case D3DBLEND_BLENDFACTOR: return GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
    }
}

GLenum GlBlendOp(DWORD op) {
    switch (op) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

GLenum GlCompare(DWORD cmp) {
    switch (cmp) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
    }
}

GLenum GlAddress(DWORD address) {
    switch (address) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case 4: return GL_CLAMP_TO_BORDER;  // D3DTADDRESS_BORDER
    case 5: return GL_CLAMP_TO_EDGE;    // D3DTADDRESS_MIRRORONCE, nearest we have
    default: return GL_REPEAT;
    }
}

void Toggle(GLenum capability, GLuint on, GLuint* shadow) {
    if (*shadow == on) return;
    if (on) glEnable(capability);
    else glDisable(capability);
    *shadow = on;
}

PlatformTextureImpl* ImageOf(IDirect3DSurface9* surface) {
    return surface ? surface->Owner() : nullptr;
}

// The window's rows run bottom first: there GL is told that normalised y = -1 is the top row,
// which also turns its sense of front faces and its rule for pixels on an edge the other way,
// so the programs, the winding and the coverage stay those of the off-screen targets.
GLenum ClipOrigin(const PlatformDeviceImpl* d) {
    return PlatformTargetIsWindow(d) ? GL_UPPER_LEFT : GL_LOWER_LEFT;
}

GLuint TargetFramebuffer(const PlatformDeviceImpl* d) {
    return PlatformTargetIsWindow(d) ? 0 : d->drawFramebuffer;
}

// Takes the back buffer out of the window for good: its picture so far goes into the back
// buffer's own texture (and the window's depth into the automatic depth buffer where GL can copy
// between their formats; where not, that buffer reads as cleared to 1).
void LeaveWindow(PlatformDeviceImpl* d) {
    PlatformTextureImpl* back = ImageOf(d->backBuffer);
    PlatformTextureImpl* depth = ImageOf(d->autoDepth);
    GLint width = static_cast<GLint>(back->width), height = static_cast<GLint>(back->height);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, d->readFramebuffer);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           PlatformImageTexture(back), 0);
    // The window's rows run bottom first, the texture's top first.
    glBlitFramebuffer(0, 0, width, height, 0, height, width, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    if (depth) {
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                  PlatformImageRenderbuffer(depth));
        while (glGetError() != GL_NO_ERROR) {
        }
        glBlitFramebuffer(0, 0, width, height, 0, height, width, 0, GL_DEPTH_BUFFER_BIT,
                          GL_NEAREST);
        if (glGetError() != GL_NO_ERROR) {
            glDepthMask(GL_TRUE);
            glClearDepth(1.0);
            glClear(GL_DEPTH_BUFFER_BIT);
        }
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
    }
    d->gl.drawFramebuffer = d->gl.depthMask = PlatformGlShadow::kUnknown;
    d->backBufferInWindow = false;
    d->windowUnfit = true;
    d->dirty |= kDirtyTarget | kDirtyViewport | kDirtyRaster | kDirtyDepth;
}

// The window's framebuffer holds the back buffer and the automatic depth buffer together:
// either of them paired with another surface takes the back buffer out of the window.
void CheckWindowPairing(PlatformDeviceImpl* d) {
    if (!d->backBufferInWindow) return;
    bool autoDepth = d->depthStencil && d->depthStencil == d->autoDepth;
    bool backTarget = d->renderTarget == d->backBuffer;
    if (backTarget ? d->depthStencil && !autoDepth : autoDepth) LeaveWindow(d);
}

// Before a clear or draw: whether it goes to the window, and the GL state that depends on that
// (the clip origin now, the viewport's rows before the draw; clears flip their own scissor).
void PrepareOrientation(PlatformDeviceImpl* d) {
    CheckWindowPairing(d);
    GLuint window = PlatformTargetIsWindow(d) ? 1 : 0;
    if (window) d->windowDrawn = true;
    if (d->gl.windowRows != window) {
        d->gl.windowRows = window;
        if (d->clipControl) glClipControl(ClipOrigin(d), GL_ZERO_TO_ONE);
        d->dirty |= kDirtyTarget | kDirtyViewport;
    }
}

void ApplyTarget(PlatformDeviceImpl* d) {
    PlatformGlShadow& gl = d->gl;
    if (PlatformTargetIsWindow(d)) {
        if (gl.drawFramebuffer != 0) {
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            gl.drawFramebuffer = 0;
        }
        return;
    }
    if (gl.drawFramebuffer != d->drawFramebuffer) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, d->drawFramebuffer);
        gl.drawFramebuffer = d->drawFramebuffer;
    }
    PlatformTextureImpl* color = ImageOf(d->renderTarget);
    GLuint colorTexture = color ? PlatformImageTexture(color) : 0;
    GLuint colorLevel = d->renderTarget ? d->renderTarget->Level() : 0;
    if (gl.attachedColor != colorTexture || gl.attachedColorLevel != colorLevel) {
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               colorTexture, static_cast<GLint>(colorLevel));
        gl.attachedColor = colorTexture;
        gl.attachedColorLevel = colorLevel;
    }
    PlatformTextureImpl* depth = ImageOf(d->depthStencil);
    GLuint depthBuffer = depth ? PlatformImageRenderbuffer(depth) : 0;
    if (gl.attachedDepth != depthBuffer) {
        // Detach depth and stencil together, then attach what the format holds.
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT,
                                  GL_RENDERBUFFER, 0);
        if (depthBuffer) {
            GLenum point = depth->format == D3DFMT_D24S8 ? GL_DEPTH_STENCIL_ATTACHMENT
                                                         : GL_DEPTH_ATTACHMENT;
            glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, point, GL_RENDERBUFFER, depthBuffer);
        }
        gl.attachedDepth = depthBuffer;
    }
}

void ApplyViewport(PlatformDeviceImpl* d) {
    PlatformGlShadow& gl = d->gl;
    const D3DVIEWPORT9& v = d->viewport;
    GLint rect[4] = {static_cast<GLint>(v.X), static_cast<GLint>(v.Y),
                     static_cast<GLint>(v.Width), static_cast<GLint>(v.Height)};
    if (PlatformTargetIsWindow(d))
        rect[1] = static_cast<GLint>(d->params.BackBufferHeight) - rect[1] - rect[3];
    if (std::memcmp(rect, gl.viewport, sizeof rect) != 0) {
        glViewport(rect[0], rect[1], rect[2], rect[3]);
        std::memcpy(gl.viewport, rect, sizeof rect);
    }
    if (gl.depthRange[0] != v.MinZ || gl.depthRange[1] != v.MaxZ) {
        glDepthRange(v.MinZ, v.MaxZ);
        gl.depthRange[0] = v.MinZ;
        gl.depthRange[1] = v.MaxZ;
    }
}

void ApplyBlend(PlatformDeviceImpl* d) {
    PlatformGlShadow& gl = d->gl;
    const DWORD* rs = d->renderStates;
    GLuint enable = rs[D3DRS_ALPHABLENDENABLE] ? 1 : 0;
    Toggle(GL_BLEND, enable, &gl.blendEnable);
    if (!enable) return;
    PlatformTextureImpl* target = ImageOf(d->renderTarget);
    bool alpha = target && target->format == D3DFMT_A8R8G8B8;
    GLuint src = GlBlend(rs[D3DRS_SRCBLEND], alpha), dst = GlBlend(rs[D3DRS_DESTBLEND], alpha);
    if (gl.blendSrc != src || gl.blendDst != dst || gl.blendSrcAlpha != src ||
        gl.blendDstAlpha != dst) {
        glBlendFunc(src, dst);
        gl.blendSrc = gl.blendSrcAlpha = src;
        gl.blendDst = gl.blendDstAlpha = dst;
    }
    GLuint op = GlBlendOp(rs[D3DRS_BLENDOP]);
    if (gl.blendOp != op) {
        glBlendEquation(op);
        gl.blendOp = op;
    }
    DWORD f = rs[D3DRS_BLENDFACTOR];
    float color[4] = {((f >> 16) & 0xFF) / 255.0f, ((f >> 8) & 0xFF) / 255.0f, (f & 0xFF) / 255.0f,
                      ((f >> 24) & 0xFF) / 255.0f};
    if (std::memcmp(color, gl.blendColor, sizeof color) != 0) {
        glBlendColor(color[0], color[1], color[2], color[3]);
        std::memcpy(gl.blendColor, color, sizeof color);
    }
}

void ApplyDepth(PlatformDeviceImpl* d) {
    PlatformGlShadow& gl = d->gl;
    const DWORD* rs = d->renderStates;
    // With the test off GL writes no depth either, as the platform does with ZENABLE FALSE.
    // Without a depth surface there is nothing to test against: the test passes and writes
    // nothing, as GL does without a depth attachment (the window's own depth buffer is there
    // whether the device uses it or not).
    GLuint test = rs[D3DRS_ZENABLE] != D3DZB_FALSE && d->depthStencil ? 1 : 0;
    Toggle(GL_DEPTH_TEST, test, &gl.depthTest);
    if (!test) return;
    GLuint mask = rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE;
    if (gl.depthMask != mask) {
        glDepthMask(static_cast<GLboolean>(mask));
        gl.depthMask = mask;
    }
    GLuint func = GlCompare(rs[D3DRS_ZFUNC]);
    if (gl.depthFunc != func) {
        glDepthFunc(func);
        gl.depthFunc = func;
    }
}

void ApplyRaster(PlatformDeviceImpl* d) {
    PlatformGlShadow& gl = d->gl;
    const DWORD* rs = d->renderStates;
    DWORD cull = rs[D3DRS_CULLMODE];
    Toggle(GL_CULL_FACE, cull == D3DCULL_NONE ? 0 : 1, &gl.cullEnable);
    if (cull != D3DCULL_NONE) {
        // CCW culls what is counter-clockwise on screen: GL's clockwise, its back faces.
        GLuint face = cull == D3DCULL_CW ? GL_FRONT : GL_BACK;
        if (gl.cullFace != face) {
            glCullFace(face);
            gl.cullFace = face;
        }
    }
    DWORD fill = rs[D3DRS_FILLMODE];
    GLuint mode = fill == D3DFILL_POINT ? GL_POINT : fill == D3DFILL_WIREFRAME ? GL_LINE : GL_FILL;
    if (gl.polygonMode != mode) {
        glPolygonMode(GL_FRONT_AND_BACK, mode);
        gl.polygonMode = mode;
    }
}

void ApplySampler(PlatformDeviceImpl* d) {
    const DWORD* ss = d->samplerStates;
    bool linearMin = ss[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
    GLenum minFilter = linearMin ? GL_LINEAR : GL_NEAREST;
    if (ss[D3DSAMP_MIPFILTER] == D3DTEXF_POINT)
        minFilter = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    else if (ss[D3DSAMP_MIPFILTER] >= D3DTEXF_LINEAR)
        minFilter = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    GLenum magFilter = ss[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST;
    glSamplerParameteri(d->sampler, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
    glSamplerParameteri(d->sampler, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(magFilter));
    glSamplerParameteri(d->sampler, GL_TEXTURE_WRAP_S,
                        static_cast<GLint>(GlAddress(ss[D3DSAMP_ADDRESSU])));
    glSamplerParameteri(d->sampler, GL_TEXTURE_WRAP_T,
                        static_cast<GLint>(GlAddress(ss[D3DSAMP_ADDRESSV])));
    DWORD b = ss[D3DSAMP_BORDERCOLOR];
    float border[4] = {((b >> 16) & 0xFF) / 255.0f, ((b >> 8) & 0xFF) / 255.0f,
                       (b & 0xFF) / 255.0f, ((b >> 24) & 0xFF) / 255.0f};
    glSamplerParameterfv(d->sampler, GL_TEXTURE_BORDER_COLOR, border);
    float bias;
    std::memcpy(&bias, &ss[D3DSAMP_MIPMAPLODBIAS], sizeof bias);
    glSamplerParameterf(d->sampler, GL_TEXTURE_LOD_BIAS, bias);
    glSamplerParameterf(d->sampler, GL_TEXTURE_MIN_LOD,
                        static_cast<float>(ss[D3DSAMP_MAXMIPLEVEL]));
}

void ApplyTexture(PlatformDeviceImpl* d) {
    if (!d->texture || !d->texture->impl) return;
    GLuint texture = PlatformImageTexture(d->texture->impl);
    if (d->gl.texture != texture) {
        glBindTexture(GL_TEXTURE_2D, texture);
        d->gl.texture = texture;
    }
}

// What a blend factor is for every channel of every pixel, where that does not depend on the
// pixels: 0, 1, or -1 when it does.
int ConstantFactor(DWORD blend, DWORD blendFactor) {
    switch (blend) {
    case D3DBLEND_ZERO: return 0;
    case D3DBLEND_ONE: return 1;
    case D3DBLEND_BLENDFACTOR: return blendFactor == 0 ? 0 : blendFactor == 0xFFFFFFFFu ? 1 : -1;
    case D3DBLEND_INVBLENDFACTOR:
        return blendFactor == 0xFFFFFFFFu ? 0 : blendFactor == 0 ? 1 : -1;
    default: return -1;
    }
}

}  // namespace

void PlatformApplyFixed(PlatformDeviceImpl* d) {
    if (d->clipControl) glClipControl(ClipOrigin(d), GL_ZERO_TO_ONE);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glFrontFace(GL_CCW);  // platform clockwise = GL counter-clockwise once y is flipped
    glActiveTexture(GL_TEXTURE0);
    glBindSampler(0, d->sampler);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// Sends the state groups that changed. The target, viewport and fixed state are needed by
// clears too; the rest only by draws.
void PlatformApplyForClear(PlatformDeviceImpl* d) {
    PrepareOrientation(d);
    if (d->dirty & kDirtyFixed) PlatformApplyFixed(d);
    ApplyTarget(d);
    d->dirty &= ~(kDirtyFixed | kDirtyTarget);
}

void PlatformApplyForDraw(PlatformDeviceImpl* d) {
    PrepareOrientation(d);
    uint32_t dirty = d->dirty;
    if (dirty & kDirtyFixed) PlatformApplyFixed(d);
    if (dirty & kDirtyTarget) ApplyTarget(d);
    else if (d->gl.drawFramebuffer != TargetFramebuffer(d)) ApplyTarget(d);
    if (dirty & kDirtyViewport) ApplyViewport(d);
    if (dirty & kDirtyBlend) ApplyBlend(d);
    if (dirty & kDirtyDepth) ApplyDepth(d);
    if (dirty & kDirtyRaster) ApplyRaster(d);
    if (dirty & kDirtySampler) ApplySampler(d);
    if (dirty & kDirtyTexture) ApplyTexture(d);
    d->dirty = 0;
}

void PlatformForgetGl(PlatformDeviceImpl* d) {
    PlatformGlShadow& gl = d->gl;
    const GLuint u = PlatformGlShadow::kUnknown;
    gl.blendEnable = gl.blendSrc = gl.blendDst = gl.blendSrcAlpha = gl.blendDstAlpha = u;
    gl.blendOp = u;
    gl.depthTest = gl.depthMask = gl.depthFunc = u;
    gl.cullEnable = gl.cullFace = gl.polygonMode = u;
    gl.drawFramebuffer = gl.program = gl.texture = gl.vertexArray = gl.sampler = u;
    gl.windowRows = u;
    gl.attachedColor = gl.attachedColorLevel = gl.attachedDepth = u;
    gl.viewport[0] = gl.viewport[1] = gl.viewport[2] = gl.viewport[3] = -1;
    d->show.boundTexture = 0;  // raw GL may have bound the show's unit too
    gl.depthRange[0] = gl.depthRange[1] = -1.0f;
    gl.blendColor[0] = gl.blendColor[1] = gl.blendColor[2] = gl.blendColor[3] = -1.0f;
    d->dirty = kDirtyAll;
}

// Which groups a render state belongs to.
uint32_t PlatformDirtyGroupOf(D3DRENDERSTATETYPE state) {
    switch (state) {
    case D3DRS_ALPHABLENDENABLE:
    case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND:
    case D3DRS_BLENDOP:
    case D3DRS_BLENDFACTOR: return kDirtyBlend;
    case D3DRS_ZENABLE:
    case D3DRS_ZWRITEENABLE:
    case D3DRS_ZFUNC: return kDirtyDepth;
    case D3DRS_CULLMODE:
    case D3DRS_FILLMODE: return kDirtyRaster;
    default: return 0;
    }
}

bool PlatformTargetIsWindow(const PlatformDeviceImpl* d) {
    return d->backBufferInWindow && d->renderTarget && d->renderTarget == d->backBuffer;
}

bool PlatformDrawChangesNothing(const PlatformDeviceImpl* d) {
    const DWORD* rs = d->renderStates;
    bool writesDepth = d->depthStencil && rs[D3DRS_ZENABLE] != D3DZB_FALSE &&
                       rs[D3DRS_ZWRITEENABLE];
    if (writesDepth || rs[D3DRS_STENCILENABLE]) return false;
    if ((rs[kRsColorWriteEnable] & 0xF) == 0) return true;
    if (!rs[D3DRS_ALPHABLENDENABLE]) return false;
    DWORD op = rs[D3DRS_BLENDOP];
    if (op != D3DBLENDOP_ADD && op != D3DBLENDOP_REVSUBTRACT) return false;
    DWORD factor = rs[D3DRS_BLENDFACTOR];
    return ConstantFactor(rs[D3DRS_SRCBLEND], factor) == 0 &&
           ConstantFactor(rs[D3DRS_DESTBLEND], factor) == 1;
}

void PlatformBindRenderTarget(IDirect3DDevice9* device) {
    PlatformDeviceImpl* d = device->impl;
    PlatformFlushDraws();
    PlatformApplyForClear(d);
    glBindFramebuffer(GL_FRAMEBUFFER, TargetFramebuffer(d));
    ApplyViewport(d);
}

void PlatformInvalidateGlState(IDirect3DDevice9* device) {
    PlatformFlushDraws();
    PlatformForgetGl(device->impl);
}

namespace {

// What the layer's own flat draws (text, the scaled show) share: no depth test, no culling,
// filled polygons, their program and vertex array.
void ApplyFlatDraw(PlatformDeviceImpl* d, GLuint program, GLuint vertexArray) {
    PlatformGlShadow& gl = d->gl;
    Toggle(GL_DEPTH_TEST, 0, &gl.depthTest);
    Toggle(GL_CULL_FACE, 0, &gl.cullEnable);
    if (gl.polygonMode != GL_FILL) {
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        gl.polygonMode = GL_FILL;
    }
    if (gl.program != program) {
        glUseProgram(program);
        gl.program = program;
    }
    if (gl.vertexArray != vertexArray) {
        glBindVertexArray(vertexArray);
        gl.vertexArray = vertexArray;
    }
}

}  // namespace

void PlatformApplyForQuads(PlatformDeviceImpl* d, GLuint program, GLuint vertexArray) {
    PlatformFlushDraws();
    PlatformApplyForClear(d);  // binds the target for drawing; nothing reads from it here
    ApplyViewport(d);
    PlatformGlShadow& gl = d->gl;
    Toggle(GL_BLEND, 1, &gl.blendEnable);
    if (gl.blendSrc != GL_SRC_ALPHA || gl.blendDst != GL_ONE_MINUS_SRC_ALPHA ||
        gl.blendSrcAlpha != GL_ONE || gl.blendDstAlpha != GL_ONE_MINUS_SRC_ALPHA) {
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        gl.blendSrc = GL_SRC_ALPHA;
        gl.blendDst = gl.blendDstAlpha = GL_ONE_MINUS_SRC_ALPHA;
        gl.blendSrcAlpha = GL_ONE;
    }
    if (gl.blendOp != GL_FUNC_ADD) {
        glBlendEquation(GL_FUNC_ADD);
        gl.blendOp = GL_FUNC_ADD;
    }
    ApplyFlatDraw(d, program, vertexArray);
    d->dirty |= kDirtyBlend | kDirtyDepth | kDirtyRaster;
}

void PlatformApplyForShow(PlatformDeviceImpl* d, GLuint program, GLuint vertexArray,
                          const GLint rect[4]) {
    PlatformFlushDraws();
    if (d->dirty & kDirtyFixed) {
        PlatformApplyFixed(d);
        d->dirty &= ~kDirtyFixed;
    }
    PlatformGlShadow& gl = d->gl;
    if (gl.drawFramebuffer != 0) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        gl.drawFramebuffer = 0;
    }
    if (gl.windowRows != 0) {
        if (d->clipControl) glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
        gl.windowRows = 0;
    }
    if (std::memcmp(rect, gl.viewport, sizeof gl.viewport) != 0) {
        glViewport(rect[0], rect[1], rect[2], rect[3]);
        std::memcpy(gl.viewport, rect, sizeof gl.viewport);
    }
    Toggle(GL_BLEND, 0, &gl.blendEnable);
    ApplyFlatDraw(d, program, vertexArray);
    d->dirty |= kDirtyTarget | kDirtyViewport | kDirtyBlend | kDirtyDepth | kDirtyRaster;
}
