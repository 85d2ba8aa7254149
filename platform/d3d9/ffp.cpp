// Fixed-function pipeline: generated programs, keys and uniform upload. See d3d9/ffp.h.
#include "platform/d3d9/ffp.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/d3d9/internal.h"
#include "platform/failure/failure.h"

namespace {

// One source for every key; the key's bits become #defines in front of it.
const char* const kVertexBody = R"(
layout(location = 0) in vec3 aPosition;
#if HAS_NORMAL
layout(location = 1) in vec3 aNormal;
#endif
#if HAS_COLOR
layout(location = 2) in vec4 aColor;
#endif
#if HAS_TEXCOORD
layout(location = 3) in vec2 aTexCoord;
#endif

#if INSTANCED
layout(location = 4) in mat4 aWorld;  // one instance's world matrix, rows as uWorld's columns
#define WORLD aWorld
#else
uniform mat4 uWorld;
#define WORLD uWorld
#endif
uniform mat4 uView, uProjection;
uniform vec2 uHalfPixel;  // half a viewport pixel in normalised device units: 1/width, 1/height
out vec4 vDiffuse;
out vec3 vSpecular;
out vec2 vTexCoord;

#if LIGHTING
uniform mat3 uNormalMatrix;
uniform vec4 uMaterialDiffuse, uMaterialAmbient, uMaterialSpecular, uMaterialEmissive;
uniform float uMaterialPower;
uniform vec4 uGlobalAmbient;
uniform int uLightCount;
uniform vec4 uLightPosition[8];     // view space; w: 0 directional, 1 point, 2 spot
uniform vec3 uLightDirection[8];    // view space, unit: the way the light shines
uniform vec4 uLightDiffuse[8], uLightAmbient[8], uLightSpecular[8];
uniform vec4 uLightAttenuation[8];  // a0, a1, a2, range
uniform vec3 uLightSpot[8];         // cos(theta / 2), cos(phi / 2), falloff
#endif

void main() {
    vec4 viewPosition = uView * (WORLD * vec4(aPosition, 1.0));
    vec4 clip = uProjection * viewPosition;
#if REMAP_DEPTH
    clip.z = 2.0 * clip.z - clip.w;
#endif
    // The platform puts pixel centres on integer screen coordinates, GL half a pixel further
    // right and down: move the geometry by that half pixel so that it covers the same pixels.
    gl_Position = vec4(clip.x + uHalfPixel.x * clip.w, -clip.y + uHalfPixel.y * clip.w, clip.z,
                       clip.w);

#if HAS_COLOR
    vec4 vertexColor = aColor;
#else
    vec4 vertexColor = vec4(1.0);
#endif
#if HAS_TEXCOORD
    vTexCoord = aTexCoord;
#else
    vTexCoord = vec2(0.0);
#endif
    vSpecular = vec3(0.0);

#if LIGHTING
#if DIFFUSE_FROM_VERTEX
    vec4 md = vertexColor;
#else
    vec4 md = uMaterialDiffuse;
#endif
#if AMBIENT_FROM_VERTEX
    vec4 ma = vertexColor;
#else
    vec4 ma = uMaterialAmbient;
#endif
#if EMISSIVE_FROM_VERTEX
    vec4 me = vertexColor;
#else
    vec4 me = uMaterialEmissive;
#endif
#if SPECULAR_FROM_VERTEX
    vec4 ms = vertexColor;
#else
    vec4 ms = uMaterialSpecular;
#endif
#if HAS_NORMAL
    vec3 n = uNormalMatrix * aNormal;
#if NORMALIZE
    if (dot(n, n) > 0.0) n = normalize(n);
#endif
#else
    vec3 n = vec3(0.0);
#endif
    vec3 p = viewPosition.xyz;
    vec3 ambient = vec3(0.0), diffuse = vec3(0.0), specular = vec3(0.0);
    for (int i = 0; i < uLightCount; ++i) {
        vec3 l;
        float factor = 1.0;
        if (uLightPosition[i].w == 0.0) {
            l = -uLightDirection[i];
        } else {
            vec3 toLight = uLightPosition[i].xyz - p;
            float d = length(toLight);
            vec4 att = uLightAttenuation[i];
            if (d > att.w) continue;
            l = d > 0.0 ? toLight / d : vec3(0.0);
            factor = 1.0 / max(att.x + att.y * d + att.z * d * d, 1.0e-6);
            if (uLightPosition[i].w == 2.0) {
                vec3 spot = uLightSpot[i];
                float rho = dot(uLightDirection[i], -l);
                if (rho <= spot.y) continue;
                if (rho <= spot.x)
                    factor *= pow((rho - spot.y) / max(spot.x - spot.y, 1.0e-6), spot.z);
            }
        }
        ambient += factor * uLightAmbient[i].rgb;
        diffuse += factor * uLightDiffuse[i].rgb * max(dot(n, l), 0.0);
#if SPECULAR
        vec3 h = normalize(l + (dot(p, p) > 0.0 ? normalize(-p) : vec3(0.0)));
        float nh = dot(n, h);
        if (nh > 0.0) specular += factor * uLightSpecular[i].rgb * pow(nh, uMaterialPower);
#endif
    }
    vec3 color = me.rgb + ma.rgb * (uGlobalAmbient.rgb + ambient) + md.rgb * diffuse;
    vDiffuse = clamp(vec4(color, md.a), 0.0, 1.0);
    vSpecular = clamp(ms.rgb * specular, 0.0, 1.0);
#else
    vDiffuse = vertexColor;
#endif
}
)";

const char* const kFragmentBody = R"(
in vec4 vDiffuse;
in vec3 vSpecular;
in vec2 vTexCoord;
uniform sampler2D uTexture;
out vec4 fragColor;

void main() {
#if LIGHTING || HAS_COLOR
    vec4 color = vDiffuse;
#else
    // Unlit without vertex colours the diffuse is opaque white at every vertex: a constant, not
    // a value for the rasterizer to interpolate for every fragment.
    vec4 color = vec4(1.0);
#endif
#if TEXTURED
    // Stage 0 as the platform sets it up: colour = texture x diffuse, alpha = texture.
    vec4 texel = texture(uTexture, vTexCoord);
    color = vec4(texel.rgb * color.rgb, texel.a);
#endif
#if SPECULAR
    color.rgb = min(color.rgb + vSpecular, vec3(1.0));
#endif
    fragColor = color;
}
)";

// Turns the key into the text both stages start with. The #version line has to come first in the
// joined source. Every switch is defined as 1 or 0 rather than left out, because the bodies test
// them with #if and not #ifdef.
std::string Prelude(uint32_t key, bool remapDepth) {
    std::string text = "#version 330 core\n";
    // The masked key bits arrive as a bool, so any non-zero bit writes 1: kFfpLighting is 8, and a
    // key holding it yields "#define LIGHTING 1".
    auto define = [&text](const char* name, bool on) {
        text += "#define ";
        text += name;
        text += on ? " 1\n" : " 0\n";
    };
    define("HAS_NORMAL", key & kFfpNormal);
    define("HAS_COLOR", key & kFfpColor);
    define("HAS_TEXCOORD", key & kFfpTexCoord);
    define("LIGHTING", key & kFfpLighting);
    define("TEXTURED", key & kFfpTextured);
    define("SPECULAR", key & kFfpSpecular);
    define("NORMALIZE", key & kFfpNormalize);
    define("DIFFUSE_FROM_VERTEX", key & kFfpDiffuseFromVertex);
    define("AMBIENT_FROM_VERTEX", key & kFfpAmbientFromVertex);
    define("EMISSIVE_FROM_VERTEX", key & kFfpEmissiveFromVertex);
    define("SPECULAR_FROM_VERTEX", key & kFfpSpecularFromVertex);
    define("INSTANCED", key & kFfpInstanced);
    define("REMAP_DEPTH", remapDepth);
    return text;
}

// On failure the entry is left untouched and the caller records the failure. On success it is
// cleared first, so each seen version is 0 and the program's first draw sends its inputs, provided
// the device's own versions are no longer 0 by then. The new program is left current.
bool BuildProgram(FfpProgram* out, uint32_t key, bool remapDepth) {
    std::string prelude = Prelude(key, remapDepth);
    GLuint program = PlatformBuildProgram("fixed-function", prelude.c_str(), kVertexBody,
                                          kFragmentBody);
    if (!program) return false;
    *out = FfpProgram{};
    out->program = program;
    // A uniform the key compiled out has location -1, which GL ignores in uploads. That is why all
    // locations are looked up for every key, and why uploads need not ask which uniforms exist, as
    // with uWorld in an instanced program.
    auto at = [program](const char* name) { return glGetUniformLocation(program, name); };
    out->world = at("uWorld");
    out->view = at("uView");
    out->projection = at("uProjection");
    out->halfPixel = at("uHalfPixel");
    out->normalMatrix = at("uNormalMatrix");
    out->materialDiffuse = at("uMaterialDiffuse");
    out->materialAmbient = at("uMaterialAmbient");
    out->materialSpecular = at("uMaterialSpecular");
    out->materialEmissive = at("uMaterialEmissive");
    out->materialPower = at("uMaterialPower");
    out->globalAmbient = at("uGlobalAmbient");
    out->lightCount = at("uLightCount");
    out->lightPosition = at("uLightPosition");
    out->lightDirection = at("uLightDirection");
    out->lightDiffuse = at("uLightDiffuse");
    out->lightAmbient = at("uLightAmbient");
    out->lightSpecular = at("uLightSpecular");
    out->lightAttenuation = at("uLightAttenuation");
    out->lightSpot = at("uLightSpot");
    // The sampler stays on unit 0 for the program's life.
    glUseProgram(program);
    glUniform1i(at("uTexture"), 0);
    return true;
}

// Row vector times the upper 3x3 of a row-vector matrix.
void TransformDirection(const D3DMATRIX& m, const D3DVECTOR& v, float out[3]) {
    // Row 3, the translation, is left out, so moving the camera does not change a direction. The
    // result keeps whatever scale the matrix has; callers needing unit length normalise it
    // themselves.
    for (int c = 0; c < 3; ++c) out[c] = v.x * m.m[0][c] + v.y * m.m[1][c] + v.z * m.m[2][c];
}

// Treats the point as having w = 1: the rotated and scaled part plus row 3. With an identity upper
// part and row 3 at (0, 0, 5), the point (1, 2, 3) becomes (1, 2, 8).
void TransformPoint(const D3DMATRIX& m, const D3DVECTOR& v, float out[3]) {
    TransformDirection(m, v, out);
    for (int c = 0; c < 3; ++c) out[c] += m.m[3][c];
}

// The normal matrix: inverse transpose of the upper 3x3 of world x view (row vectors), which
// GL applies as the inverse itself (column vectors); stored row-major, uploaded transposed.
void ComputeNormalMatrix(const D3DMATRIX& world, const D3DMATRIX& view, float out[9]) {
    // The upper 3x3 of world x view, in that order because row vectors meet the world matrix
    // first. Translation plays no part in turning normals.
    float a[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            a[r][c] = world.m[r][0] * view.m[0][c] + world.m[r][1] * view.m[1][c] +
                      world.m[r][2] * view.m[2][c];
    float cofactor[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // Taking the next two rows and columns cyclically builds the cofactor's sign in, so no
            // separate +/- pattern is needed. For r = 0, c = 1 it gives a[1][2] * a[2][0] -
            // a[1][0] * a[2][2], which is already the negated minor.
            int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
            cofactor[r][c] = a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1];
        }
    // Expansion along row 0, reusing the cofactors just computed.
    float determinant = a[0][0] * cofactor[0][0] + a[0][1] * cofactor[0][1] +
                        a[0][2] * cofactor[0][2];
    // A singular matrix, such as a world scaled flat along one axis, gives an all-zero normal
    // matrix instead of infinities; the shader then sees n = 0 and adds no diffuse light. For a
    // world scaled by (2, 1, 1) under an identity view the determinant is 2 and cofactor[0][0] is
    // 1, so out[0] is 0.5.
    float scale = determinant != 0.0f ? 1.0f / determinant : 0.0f;
    // inverse[r][c] = cofactor[c][r] / det; GL wants the inverse as a column-vector matrix, so
    // the row-major buffer holds inverse^T = cofactor / det and is uploaded with transpose.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out[r * 3 + c] = cofactor[c][r] * scale;
}

void CopyColor(const D3DCOLORVALUE& color, float out[4]) {
    out[0] = color.r;
    out[1] = color.g;
    out[2] = color.b;
    out[3] = color.a;
}

// The enabled lights in view space, packed from slot 0.
void ComputeViewLights(const PlatformDeviceImpl* device, FfpCache* cache) {
    // The slot to fill next, which lags behind i when lights are disabled: with only lights 1 and
    // 4 enabled they land in slots 0 and 1. The shader can then loop to uLightCount without
    // testing for gaps. It cannot pass kMaxLights, which matches the 8 entries of the cache and
    // shader arrays.
    int count = 0;
    for (int i = 0; i < kMaxLights; ++i) {
        if (!device->lightEnabled[i]) continue;
        const D3DLIGHT9& light = device->lights[i];
        float* position = cache->lightPosition[count];
        float* direction = cache->lightDirection[count];
        TransformPoint(device->view, light.Position, position);
        // The shader branches on this w: 0 uses the direction alone and skips attenuation, 1 adds
        // distance and range, 2 adds the cone as well.
        position[3] = light.Type == D3DLIGHT_DIRECTIONAL ? 0.0f
                      : light.Type == D3DLIGHT_SPOT      ? 2.0f
                                                         : 1.0f;
        TransformDirection(device->view, light.Direction, direction);
        // Normalised after the view transform, so neither an unnormalised direction from the app
        // nor scale in the view matrix changes the brightness or the cone test. A zero direction
        // stays zero instead of dividing by zero.
        float length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] +
                                 direction[2] * direction[2]);
        for (int c = 0; c < 3; ++c) direction[c] = length > 0.0f ? direction[c] / length : 0.0f;
        CopyColor(light.Diffuse, cache->lightDiffuse[count]);
        CopyColor(light.Ambient, cache->lightAmbient[count]);
        CopyColor(light.Specular, cache->lightSpecular[count]);
        float* attenuation = cache->lightAttenuation[count];
        attenuation[0] = light.Attenuation0;
        attenuation[1] = light.Attenuation1;
        attenuation[2] = light.Attenuation2;
        // Range travels as the fourth component; the shader skips the light for a vertex farther
        // away than this.
        attenuation[3] = light.Range;
        float* spot = cache->lightSpot[count];
        // Half-angle cosines are taken once here so that the shader can compare them with a dot
        // product. A Theta of 60 degrees gives 0.866 and a Phi of 90 degrees gives 0.707: above
        // 0.866 the spot is at full strength, at or below 0.707 it adds nothing, and 0.787 gives
        // about half with a Falloff of 1.
        spot[0] = std::cos(light.Theta * 0.5f);
        spot[1] = std::cos(light.Phi * 0.5f);
        spot[2] = light.Falloff;
        ++count;
    }
    cache->lightCount = count;
}

// Works in two steps: first refresh the derived inputs shared by all programs, then send this
// program whatever it has not seen. When two lit programs alternate under unchanged state, the
// matrix and lights are computed once and uploaded once to each. The program must already be
// current, because glUniform calls act on the current one.
void UploadLighting(PlatformDeviceImpl* device, FfpProgram* program) {
    FfpCache* cache = &device->ffp;
    const FfpVersions& versions = device->versions;
    // The normal matrix has two sources, so both versions are remembered. The cache's own counter,
    // raised on each recomputation, gives programs a single number to compare.
    if (cache->normalForWorld != versions.world || cache->normalForView != versions.view) {
        ComputeNormalMatrix(device->world, device->view, cache->normalMatrix);
        cache->normalForWorld = versions.world;
        cache->normalForView = versions.view;
        ++cache->normalVersion;
    }
    // Lights are stored in view space, so a camera move makes them stale even when no light was
    // touched.
    if (cache->lightsForLights != versions.lights || cache->lightsForView != versions.view) {
        ComputeViewLights(device, cache);
        cache->lightsForLights = versions.lights;
        cache->lightsForView = versions.view;
        ++cache->lightsVersion;
    }
    if (program->seenNormal != cache->normalVersion) {
        // GL_TRUE because this buffer is row-major for column vectors, unlike the world, view and
        // projection matrices, which go up with GL_FALSE.
        glUniformMatrix3fv(program->normalMatrix, 1, GL_TRUE, cache->normalMatrix);
        program->seenNormal = cache->normalVersion;
    }
    if (program->seenLights != cache->lightsVersion) {
        // Only the filled slots are sent. Older values may remain in the slots beyond n, but the
        // shader's loop stops at uLightCount and does not read them. With no light enabled the
        // count alone goes up, leaving the emissive and global ambient terms.
        int n = cache->lightCount;
        glUniform1i(program->lightCount, n);
        if (n > 0) {
            glUniform4fv(program->lightPosition, n, &cache->lightPosition[0][0]);
            glUniform3fv(program->lightDirection, n, &cache->lightDirection[0][0]);
            glUniform4fv(program->lightDiffuse, n, &cache->lightDiffuse[0][0]);
            glUniform4fv(program->lightAmbient, n, &cache->lightAmbient[0][0]);
            glUniform4fv(program->lightSpecular, n, &cache->lightSpecular[0][0]);
            glUniform4fv(program->lightAttenuation, n, &cache->lightAttenuation[0][0]);
            glUniform3fv(program->lightSpot, n, &cache->lightSpot[0][0]);
        }
        program->seenLights = cache->lightsVersion;
    }
    if (program->seenMaterial != versions.material) {
        const D3DMATERIAL9& m = device->material;
        // Passing the address of r sends four floats, so this relies on r, g, b and a lying next
        // to each other in D3DCOLORVALUE.
        glUniform4fv(program->materialDiffuse, 1, &m.Diffuse.r);
        glUniform4fv(program->materialAmbient, 1, &m.Ambient.r);
        glUniform4fv(program->materialSpecular, 1, &m.Specular.r);
        glUniform4fv(program->materialEmissive, 1, &m.Emissive.r);
        glUniform1f(program->materialPower, m.Power);
        program->seenMaterial = versions.material;
    }
    if (program->seenAmbient != versions.ambient) {
        DWORD c = device->renderStates[D3DRS_AMBIENT];
        // The render state packs the colour as 0xAARRGGBB, while the uniform wants r, g, b, a from
        // 0 to 1: 0xFF804020 becomes about (0.502, 0.251, 0.125, 1.0).
        glUniform4f(program->globalAmbient, ((c >> 16) & 0xFF) / 255.0f,
                    ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f, ((c >> 24) & 0xFF) / 255.0f);
        program->seenAmbient = versions.ambient;
    }
}

}  // namespace

// Expects a cache that owns no program array, since the old pointer is overwritten without being
// freed. No GL call is made here; programs are built when a draw first needs them.
void FfpCreate(FfpCache* cache, bool remapDepth) {
    *cache = FfpCache{};
    // One entry for each of the 4096 possible keys, so a key indexes the array directly. The
    // trailing parentheses zero the entries, and FfpPrepare depends on that: program 0 and failed
    // false mean not tried yet.
    cache->programs = new FfpProgram[kFfpKeyCount]();
    cache->remapDepth = remapDepth;
    // Starts at 1 because 0 in a program's seen field means never uploaded; starting at 0 would
    // make a fresh program look up to date.
    cache->normalVersion = 1;
    cache->lightsVersion = 1;
}

// Does nothing on a cache already destroyed or never created, so it may be called twice. After it,
// FfpCreate has to run before the next FfpPrepare, which indexes the array without a null check.
void FfpDestroy(FfpCache* cache, bool glAlive) {
    if (!cache->programs) return;
    // Entries whose key was never drawn, or whose build failed, hold 0 and are passed over.
    // Without a context only the CPU-side array is freed.
    if (glAlive)
        for (uint32_t key = 0; key < kFfpKeyCount; ++key)
            if (cache->programs[key].program) glDeleteProgram(cache->programs[key].program);
    delete[] cache->programs;
    cache->programs = nullptr;
}

// Bits that cannot affect the result are left out, so that draws differing only in irrelevant
// state share one program. kFfpInstanced is not set here; a caller drawing instances has to add it
// to the key.
uint32_t FfpKey(const PlatformDeviceImpl* device, DWORD fvf) {
    const DWORD* rs = device->renderStates;
    uint32_t key = 0;
    bool color = (fvf & D3DFVF_DIFFUSE) != 0;
    if (color) key |= kFfpColor;
    // This field of the FVF holds the number of texture coordinate sets, not independent flags,
    // hence the >= comparison: D3DFVF_TEX2 also passes, and the shader still reads a single set.
    if ((fvf & 0xF00) >= D3DFVF_TEX1) key |= kFfpTexCoord;
    // Independent of the vertex format: a texture bound for vertices without coordinates is
    // sampled at (0, 0) throughout.
    if (device->texture) key |= kFfpTextured;
    // The remaining bits matter only to the lighting code. Returning here keeps, for example, an
    // unlit draw with NORMALIZENORMALS on from getting a program of its own.
    if (!rs[D3DRS_LIGHTING]) return key;
    key |= kFfpLighting;
    // Renormalising is asked for only when there is a normal; without one the shader lights with n
    // = 0.
    if (fvf & D3DFVF_NORMAL) {
        key |= kFfpNormal;
        if (rs[D3DRS_NORMALIZENORMALS]) key |= kFfpNormalize;
    }
    if (rs[D3DRS_SPECULARENABLE]) key |= kFfpSpecular;
    // Material colours come from the vertex only with COLORVERTEX and a diffuse vertex colour
    // (the one colour our vertices carry: COLOR1).
    if (rs[D3DRS_COLORVERTEX] && color) {
        // Any source other than D3DMCS_COLOR1 leaves the bit clear, and the shader then takes that
        // colour from the material uniform.
        if (rs[D3DRS_DIFFUSEMATERIALSOURCE] == D3DMCS_COLOR1) key |= kFfpDiffuseFromVertex;
        if (rs[D3DRS_AMBIENTMATERIALSOURCE] == D3DMCS_COLOR1) key |= kFfpAmbientFromVertex;
        if (rs[D3DRS_EMISSIVEMATERIALSOURCE] == D3DMCS_COLOR1) key |= kFfpEmissiveFromVertex;
        if (rs[D3DRS_SPECULARMATERIALSOURCE] == D3DMCS_COLOR1) key |= kFfpSpecularFromVertex;
    }
    return key;
}

// The key must be below kFfpKeyCount, as it is used as an index unchecked. The program is made
// current before any upload, because the uniform calls act on the current program.
bool FfpPrepare(PlatformDeviceImpl* device, uint32_t key) {
    FfpCache* cache = &device->ffp;
    FfpProgram* program = &cache->programs[key];
    if (!program->program) {
        // A failed build is remembered, so a program that cannot be built costs one attempt and
        // not a compilation on every draw that asks for it.
        if (program->failed) return false;
        if (!BuildProgram(program, key, cache->remapDepth)) {
            program->failed = true;
            return false;
        }
        device->gl.program = program->program;  // BuildProgram left it current
    }
    if (device->gl.program != program->program) {
        glUseProgram(program->program);
        device->gl.program = program->program;
    }
    const FfpVersions& versions = device->versions;
    // Instanced programs read the world matrix from vertex attributes and have no uWorld. Their
    // seenWorld is left alone, since nothing was sent.
    if (!(key & kFfpInstanced) && program->seenWorld != versions.world) {
        // No transpose is needed: the translation in m[3][0] to m[3][2] is floats 12 to 14 in
        // memory, just where GL expects the fourth column's x, y and z.
        glUniformMatrix4fv(program->world, 1, GL_FALSE, &device->world.m[0][0]);
        program->seenWorld = versions.world;
    }
    if (program->seenView != versions.view) {
        glUniformMatrix4fv(program->view, 1, GL_FALSE, &device->view.m[0][0]);
        program->seenView = versions.view;
    }
    if (program->seenProjection != versions.projection) {
        glUniformMatrix4fv(program->projection, 1, GL_FALSE, &device->projection.m[0][0]);
        program->seenProjection = versions.projection;
    }
    const D3DVIEWPORT9& viewport = device->viewport;
    // Device units span 2 across the viewport, so a pixel is 2/width and half of one is 1/width:
    // 640 x 480 gives 0.0015625 and about 0.00208. An empty viewport gives 0 instead of a division
    // by zero.
    float halfPixel[2] = {viewport.Width ? 1.0f / static_cast<float>(viewport.Width) : 0.0f,
                          viewport.Height ? 1.0f / static_cast<float>(viewport.Height) : 0.0f};
    // The viewport has no version counter, so the values themselves are compared. The initial 0, 0
    // agrees with GL, which sets uniforms to zero at link, so skipping an upload of zeros is
    // correct.
    if (halfPixel[0] != program->seenHalfPixel[0] || halfPixel[1] != program->seenHalfPixel[1]) {
        glUniform2fv(program->halfPixel, 1, halfPixel);
        program->seenHalfPixel[0] = halfPixel[0];
        program->seenHalfPixel[1] = halfPixel[1];
    }
    // Unlit programs skip this work altogether. A light or material change made meanwhile is not
    // lost, because the next lit draw still finds its versions out of date.
    if (key & kFfpLighting) UploadLighting(device, program);
    return true;
}

/*
=================
Shared with the other GL users of the layer

Program building, also used by the text's quad batch: compile and link errors go to the
layer's failure reason.
=================
*/

static GLuint CompileStage(const char* what, GLenum type, const char* prelude, const char* body) {
    GLuint shader = glCreateShader(type);
    // GL joins the two strings in order, so the prelude's #version line comes first in the source.
    // The null length array passed below means both strings must be null-terminated.
    const char* sources[2] = {prelude, body};
    glShaderSource(shader, 2, sources, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return shader;
    // A longer log is cut to fit, terminator included. It has to be read before the shader is
    // deleted.
    char log[1024] = "";
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    PlatformSetFailure("the %s shader does not compile: %s", what, log);
    glDeleteShader(shader);
    return 0;
}

GLuint PlatformBuildProgram(const char* what, const char* prelude, const char* vertexBody,
                            const char* fragmentBody) {
    GLuint vertex = CompileStage(what, GL_VERTEX_SHADER, prelude, vertexBody);
    // The fragment stage is not tried once the vertex stage has failed, so the recorded reason
    // stays that of the first error.
    GLuint fragment = vertex ? CompileStage(what, GL_FRAGMENT_SHADER, prelude, fragmentBody) : 0;
    if (!fragment) {
        if (vertex) glDeleteShader(vertex);
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    // Output bindings take effect at link time, so this must come before glLinkProgram.
    glBindFragDataLocation(program, 0, "fragColor");
    glLinkProgram(program);
    // Attached shaders are only marked for deletion here and go when the program does, so this one
    // pair of calls serves both the success and the failure path.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok) return program;
    // As with the stages, the log is copied into the failure reason before the program holding it
    // is deleted.
    char log[1024] = "";
    glGetProgramInfoLog(program, sizeof log, nullptr, log);
    PlatformSetFailure("the %s program does not link: %s", what, log);
    glDeleteProgram(program);
    return 0;
}
