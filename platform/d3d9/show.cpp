// The scaled show (see show.h).
#include "platform/d3d9/show.h"

#include "platform/d3d9/internal.h"

namespace {

// A rectangle of two triangles over the viewport, from the vertex number alone. The back
// buffer's rows run top first, GL's bottom first: v runs down.
const char* const kVertexShader = R"(
out vec2 picturePoint;
void main() {
    vec2 corner = vec2(gl_VertexID & 1, gl_VertexID >> 1);
    picturePoint = vec2(corner.x, 1.0 - corner.y);
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

const char* const kFragmentShader = R"(
in vec2 picturePoint;
uniform sampler2D picture;
out vec4 fragColor;
void main() {
    fragColor = texture(picture, picturePoint);
}
)";

// The unit the picture is bound to: one the fixed-function stages and the text leave alone.
const GLenum kPictureUnit = GL_TEXTURE6;
const GLuint kPictureUnitIndex = 6;

// The program, its empty vertex array and its sampler (clamped at the edges, as a blit is),
// made on the first show; false when the program cannot be built.
bool EnsureShow(PlatformDeviceImpl* d) {
    PlatformShowObjects& show = d->show;
    if (show.program) return true;
    if (show.failed) return false;
    show.failed = true;
    GLuint program = PlatformBuildProgram("scaled show", "#version 330 core\n", kVertexShader,
                                          kFragmentShader);
    if (!program) return false;
    glUseProgram(program);
    d->gl.program = program;
    glUniform1i(glGetUniformLocation(program, "picture"), static_cast<GLint>(kPictureUnitIndex));
    glGenVertexArrays(1, &show.vertexArray);
    glGenSamplers(1, &show.sampler);
    glSamplerParameteri(show.sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(show.sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    show.program = program;
    show.failed = false;
    return true;
}

// A picture of the back buffer's own size is copied texel for texel; a scaled one is filtered.
GLint FilterFor(const PlatformTextureImpl* back, const GLint rect[4]) {
    return rect[2] == static_cast<GLint>(back->width) && rect[3] == static_cast<GLint>(back->height)
               ? GL_NEAREST
               : GL_LINEAR;
}

// Sends the state the copy needs and the picture; the caller draws.
void Prepare(PlatformDeviceImpl* d, PlatformTextureImpl* back, const GLint rect[4]) {
    PlatformShowObjects& show = d->show;
    PlatformApplyForShow(d, show.program, show.vertexArray, rect);
    if (!show.program) return;
    GLint filter = FilterFor(back, rect);
    if (show.filter != filter) {
        glSamplerParameteri(show.sampler, GL_TEXTURE_MIN_FILTER, filter);
        glSamplerParameteri(show.sampler, GL_TEXTURE_MAG_FILTER, filter);
        show.filter = filter;
    }
    // The unit is the show's own: what it holds stays bound from one frame to the next.
    GLuint texture = PlatformImageTexture(back);
    if (show.boundTexture != texture) {
        glActiveTexture(kPictureUnit);
        glBindTexture(GL_TEXTURE_2D, texture);
        glBindSampler(kPictureUnitIndex, show.sampler);
        glActiveTexture(GL_TEXTURE0);
        show.boundTexture = texture;
    }
}

void Blit(PlatformDeviceImpl* d, PlatformTextureImpl* back, const GLint rect[4]) {
    const GLint x = rect[0], y = rect[1], width = rect[2], height = rect[3];
    glBindFramebuffer(GL_READ_FRAMEBUFFER, d->readFramebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           PlatformImageTexture(back), 0);
    // Rows run top first in the back buffer and bottom first in the window.
    glBlitFramebuffer(0, 0, static_cast<GLint>(back->width), static_cast<GLint>(back->height), x,
                      y + height, x + width, y, GL_COLOR_BUFFER_BIT,
                      static_cast<GLenum>(FilterFor(back, rect)));
}

}  // namespace

void PlatformShowPicture(PlatformDeviceImpl* d, PlatformTextureImpl* back, const int rect[4],
                         bool clearWindow) {
    const bool drawn = EnsureShow(d);
    Prepare(d, back, rect);
    if (clearWindow) {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    if (drawn) {
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    } else {
        Blit(d, back, rect);
    }
}

void PlatformEndShow(PlatformDeviceImpl* d) {
    PlatformShowObjects& show = d->show;
    if (show.program) {
        if (d->gl.program == show.program) d->gl.program = PlatformGlShadow::kUnknown;
        if (d->gl.vertexArray == show.vertexArray)
            d->gl.vertexArray = PlatformGlShadow::kUnknown;
        glDeleteProgram(show.program);
        glDeleteVertexArrays(1, &show.vertexArray);
        glDeleteSamplers(1, &show.sampler);
    }
    show = PlatformShowObjects{};
}
