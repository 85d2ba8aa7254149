// A plain OpenGL 3.3 program drawing the same assets with the same kind of states, as a yardstick
// for the program's start-up time, frame time and memory. It shares no code with the program:
// SDL2 window, libepoxy, Assimp and SDL2_image used the straightforward way, in-process.
// A benchmark that prints figures, not a test. It prints the time from process start to the end
// of the first frame, the median frame wall time over the frames, the fragment-shader invocations
// of a frame (where the driver counts them) and the peak resident memory.
//
// Each frame: clear, the two sky spheres centred on the eye as a backdrop (no depth write), then
// 1250 dust clouds (the dust mesh, each with its own world matrix, added to the target scaled by
// a per-cloud constant blend factor, depth test on, depth write off), then swap.
//
// Its window takes the screen's size, as the program's full-screen window does. On a screen
// of 800x600 it draws straight into the window; on any other the frame is drawn into an
// 800x600 framebuffer object, then the window is cleared and the picture copied into it scaled
// to fit with its shape kept (one linear blit), as a plain program shows a fixed-size picture.
// Each frame also draws a load the size of the program's text overlay: 18 blended lines, one
// quad and one draw each.
//
// PLAIN_GL_FORM=least draws the least a plain program can for the same picture: every cloud
// in view in one instanced draw (its fade level an instance attribute, added by the shader),
// the clouds faded out to nothing and those wholly outside the view volume skipped, and the 18
// lines in one draw. After the frames (the view at rest) it times as many frames yawing (each
// frame's view turned by the scene's turn, as the program's yawing frames turn it) and as many
// of the backdrop alone (clear, the two spheres, the blit where there is one).
//
// Usage: plain_gl [frames [range [shown]]]   (run it in the run folder, where the assets are);
// frames defaults to 300, range (half the side of the cube the clouds are placed in) to 24000
// units, the program's own field: at 2000 units the clouds, some 500 units across, cover the
// screen about a hundred times over and the fill, not the draws, sets the frame time; "shown"
// puts its window on the screen, for an outside observer of its first frame.
#include <SDL.h>
#include <SDL_image.h>
#include <assimp/cimport.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <unistd.h>
#include <vector>

#include "bench/process_figures.h"

namespace {

const int width = 800, height = 600;
const int dustClouds = 1250;
const float dustSize = 10000.0f;  // the dust mesh is a few hundredths of a unit across
const float skySize = 10.0f;

struct Mat4 {
    float m[16];  // column-major, as GL takes it
};

Mat4 Identity() {
    Mat4 r{};
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0f;
    return r;
}

Mat4 Multiply(const Mat4& a, const Mat4& b) {
    Mat4 r{};
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a.m[k * 4 + row] * b.m[c * 4 + k];
            r.m[c * 4 + row] = sum;
        }
    return r;
}

Mat4 Scale(float s) {
    Mat4 r = Identity();
    r.m[0] = r.m[5] = r.m[10] = s;
    return r;
}

Mat4 Translate(float x, float y, float z) {
    Mat4 r = Identity();
    r.m[12] = x;
    r.m[13] = y;
    r.m[14] = z;
    return r;
}

// Rotation by `angle` about the axis with index `axis` (0 x, 1 y, 2 z).
Mat4 Rotate(int axis, float angle) {
    Mat4 r = Identity();
    int a = (axis + 1) % 3, b = (axis + 2) % 3;
    float c = cosf(angle), s = sinf(angle);
    r.m[a * 4 + a] = c;
    r.m[a * 4 + b] = s;
    r.m[b * 4 + a] = -s;
    r.m[b * 4 + b] = c;
    return r;
}

// Perspective looking down +z (a left-handed view), depth mapped to GL's -1..1.
Mat4 Perspective(float fovYDegrees, float aspect, float zNear, float zFar) {
    float f = 1.0f / tanf(fovYDegrees * 3.14159265f / 360.0f);
    Mat4 r{};
    r.m[0] = f / aspect;
    r.m[5] = f;
    r.m[10] = (zFar + zNear) / (zFar - zNear);
    r.m[11] = 1.0f;
    r.m[14] = -2.0f * zFar * zNear / (zFar - zNear);
    return r;
}

struct Mesh {
    GLuint vao = 0, buffers[2] = {0, 0};
    GLsizei indexCount = 0;
    float radius = 0.0f;  // of the sphere about the origin holding every vertex
};

struct Program {
    GLuint id = 0;
    GLint mvp = -1, fromD3d = -1;
};

// What a frame draws: the backdrop's transform, and each cloud's world and fade level.
struct Scene {
    bool fromD3d = false;
    Mat4 view, projection, backdrop, turn;  // turn: a yawing frame's, applied to the view
    Mat4 viewProjection, skyMvp;
    std::vector<Mat4> dustWorld;
    std::vector<float> dustLevel;
};

// The view and what follows from it.
void SetView(Scene* scene, const Mat4& view) {
    scene->view = view;
    scene->viewProjection = Multiply(scene->projection, view);
    scene->skyMvp = Multiply(scene->viewProjection, scene->backdrop);
}

// The program's frame in flight as frame_bench writes it (PLAIN_GL_SCENE): "view",
// "projection", "backdrop" and (from newer benchmarks) "turn" lines, then a "cloud LEVEL" line
// for each cloud, each with 16 floats of a row-vector matrix, whose rows are the columns GL
// takes. A yawing frame turns the view by the turn (row vectors: view x turn).
bool ReadScene(const char* path, Scene* scene) {
    FILE* file = fopen(path, "r");
    if (!file) {
        fprintf(stderr, "plain_gl: cannot read the scene file %s\n", path);
        return false;
    }
    Mat4 view{}, projection{}, backdrop{};
    char name[16];
    int level = 0, seen = 0;  // bits: view, projection, backdrop
    bool ok = true;
    while (ok && fscanf(file, "%15s", name) == 1) {
        Mat4 m{};
        if (strcmp(name, "cloud") == 0) ok = fscanf(file, "%d", &level) == 1;
        for (int i = 0; ok && i < 16; ++i) ok = fscanf(file, "%f", &m.m[i]) == 1;
        if (!ok) break;
        if (strcmp(name, "view") == 0) view = m, seen |= 1;
        else if (strcmp(name, "projection") == 0) projection = m, seen |= 2;
        else if (strcmp(name, "backdrop") == 0) backdrop = m, seen |= 4;
        else if (strcmp(name, "turn") == 0) scene->turn = m;
        else if (strcmp(name, "cloud") == 0) {
            scene->dustWorld.push_back(m);
            scene->dustLevel.push_back(level / 255.0f);
        } else ok = false;
    }
    fclose(file);
    if (!ok || seen != 7) {
        fprintf(stderr, "plain_gl: %s is not a scene file frame_bench wrote\n", path);
        return false;
    }
    scene->fromD3d = true;
    scene->projection = projection;
    scene->backdrop = backdrop;
    SetView(scene, view);
    return true;
}

// Its own field, from a fixed seed: position and orientation, and a fade level by the distance.
void MakeField(float range, Scene* scene) {
    std::mt19937 random(1250);
    std::uniform_real_distribution<float> place(-range, range), angle(-3.14159f, 3.14159f);
    for (int i = 0; i < dustClouds; ++i) {
        float x = place(random), y = place(random), z = place(random);
        Mat4 world = Multiply(Rotate(0, angle(random)), Scale(dustSize));
        world = Multiply(Rotate(1, angle(random)), world);
        world = Multiply(Rotate(2, angle(random)), world);
        scene->dustWorld.push_back(Multiply(Translate(x, y, z), world));
        float distance = sqrtf(x * x + y * y + z * z);
        scene->dustLevel.push_back(distance <= 200.0f   ? 0.0f
                                   : distance >= 300.0f ? 1.0f
                                                        : (distance - 200.0f) / 100.0f);
    }
    scene->projection = Perspective(60.0f, (float)width / height, 1.0f, 10000.0f);
    scene->backdrop = Scale(skySize);
    scene->turn = Rotate(1, 0.004f);
    SetView(scene, Identity());  // the eye at the origin, looking down +z
}

// Whether a D3D scene's dust stage draws the cloud: its centre projects in front of the far
// plane (depth below 1). The own field draws every cloud.
bool CloudInFront(const Scene& scene, const Mat4& world) {
    if (!scene.fromD3d) return true;
    const float* m = scene.viewProjection.m;
    const float* c = world.m + 12;
    float z = m[2] * c[0] + m[6] * c[1] + m[10] * c[2] + m[14];
    float w = m[3] * c[0] + m[7] * c[1] + m[11] * c[2] + m[15];
    return z / w < 1.0f;
}

// Loads the first mesh of a file as interleaved position, normal, uv and uploads it.
bool LoadMesh(const char* path, Mesh* mesh) {
    const aiScene* scene = aiImportFile(path, aiProcess_Triangulate);
    if (!scene || scene->mNumMeshes == 0) {
        fprintf(stderr, "plain_gl: cannot load %s: %s (run it in the run folder)\n", path,
                aiGetErrorString());
        if (scene) aiReleaseImport(scene);
        return false;
    }
    const aiMesh* m = scene->mMeshes[0];
    std::vector<float> vertices;
    vertices.reserve(m->mNumVertices * 8);
    for (unsigned i = 0; i < m->mNumVertices; ++i) {
        const aiVector3D& p = m->mVertices[i];
        aiVector3D n = m->mNormals ? m->mNormals[i] : aiVector3D(0, 0, 1);
        aiVector3D t = m->mTextureCoords[0] ? m->mTextureCoords[0][i] : aiVector3D(0, 0, 0);
        float v[8] = {p.x, p.y, p.z, n.x, n.y, n.z, t.x, t.y};
        vertices.insert(vertices.end(), v, v + 8);
        mesh->radius = std::max(mesh->radius, sqrtf(p.x * p.x + p.y * p.y + p.z * p.z));
    }
    std::vector<unsigned> indices;
    indices.reserve(m->mNumFaces * 3);
    for (unsigned f = 0; f < m->mNumFaces; ++f)
        if (m->mFaces[f].mNumIndices == 3)
            indices.insert(indices.end(), m->mFaces[f].mIndices, m->mFaces[f].mIndices + 3);
    aiReleaseImport(scene);

    glGenVertexArrays(1, &mesh->vao);
    glBindVertexArray(mesh->vao);
    glGenBuffers(2, mesh->buffers);
    glBindBuffer(GL_ARRAY_BUFFER, mesh->buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, vertices.size() * sizeof(float), vertices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh->buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, indices.size() * sizeof(unsigned), indices.data(),
                 GL_STATIC_DRAW);
    for (int a = 0; a < 3; ++a) glEnableVertexAttribArray(a);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 32, (void*)0);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 32, (void*)12);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 32, (void*)24);
    glBindVertexArray(0);
    mesh->indexCount = (GLsizei)indices.size();
    return true;
}

// Loads an image as RGBA, uploads it with a full mip chain and trilinear filtering.
bool LoadTexture(const char* path, GLuint* texture) {
    SDL_Surface* loaded = IMG_Load(path);
    if (!loaded) {
        fprintf(stderr, "plain_gl: cannot load %s: %s (run it in the run folder)\n", path,
                IMG_GetError());
        return false;
    }
    // ABGR8888 is R, G, B, A in memory on a little-endian machine: GL_RGBA bytes.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ABGR8888, 0);
    SDL_FreeSurface(loaded);
    if (!rgba) {
        fprintf(stderr, "plain_gl: cannot convert %s: %s\n", path, SDL_GetError());
        return false;
    }
    glGenTextures(1, texture);
    glBindTexture(GL_TEXTURE_2D, *texture);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rgba->pitch / 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, rgba->w, rgba->h, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 rgba->pixels);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    SDL_FreeSurface(rgba);
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    return true;
}

// Every shader's first lines; the vertex shaders' also turn a D3D scene's clip space (y down,
// depth 0..w) into GL's.
const char* const kFragmentPrelude = "#version 330 core\n";
const char* const kVertexPrelude = R"(#version 330 core
uniform bool fromD3d;
vec4 GlClip(vec4 clip) {
    return fromD3d ? vec4(clip.x, -clip.y, 2.0 * clip.z - clip.w, clip.w) : clip;
}
)";

GLuint CompileShader(GLenum kind, const char* source) {
    GLuint shader = glCreateShader(kind);
    const char* parts[2] = {kind == GL_VERTEX_SHADER ? kVertexPrelude : kFragmentPrelude, source};
    glShaderSource(shader, 2, parts, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = "";
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        fprintf(stderr, "plain_gl: shader does not compile: %s\n", log);
    }
    return shader;
}

const char* const vertexSource = R"(
layout(location = 0) in vec3 position;
layout(location = 2) in vec2 uv;
uniform mat4 mvp;
out vec2 texCoord;
void main() {
    texCoord = uv;
    gl_Position = GlClip(mvp * vec4(position, 1.0));
}
)";

const char* const texturedSource = R"(
in vec2 texCoord;
uniform sampler2D image;
out vec4 colour;
void main() { colour = texture(image, texCoord); }
)";

// The least-work form's clouds: each instance's transform and fade level from the instance
// buffer (locations 3..6 and 7), its colour scaled by the level for an additive blend.
const char* const instancedVertexSource = R"(
layout(location = 0) in vec3 position;
layout(location = 2) in vec2 uv;
layout(location = 3) in mat4 mvp;
layout(location = 7) in float level;
out vec2 texCoord;
out float fade;
void main() {
    texCoord = uv;
    fade = level;
    gl_Position = GlClip(mvp * vec4(position, 1.0));
}
)";

const char* const instancedFragmentSource = R"(
in vec2 texCoord;
in float fade;
uniform sampler2D image;
out vec4 colour;
void main() { colour = texture(image, texCoord) * fade; }
)";

// The overlay's load: quads given in window pixels of the 800x600 picture (x, y, width,
// height per quad, from the top left), each sampling the dust image, blended over the frame.
const char* const lineVertexSource = R"(
layout(location = 0) in vec4 rect;
out vec2 texCoord;
void main() {
    vec2 corner = vec2(gl_VertexID & 1, (gl_VertexID >> 1) & 1);
    texCoord = corner;
    vec2 pixel = rect.xy + corner * rect.zw;
    gl_Position = vec4(pixel.x / 400.0 - 1.0, 1.0 - pixel.y / 300.0, 0.0, 1.0);
}
)";

const char* const lineFragmentSource = R"(
in vec2 texCoord;
uniform sampler2D image;
out vec4 colour;
void main() { colour = vec4(texture(image, texCoord).rgb, 0.6); }
)";

// The constant blend factor is the blend stage's; the shader only samples.
Program MakeProgram(const char* fragmentSource, const char* vertex = vertexSource) {
    Program program;
    program.id = glCreateProgram();
    GLuint vs = CompileShader(GL_VERTEX_SHADER, vertex);
    GLuint fs = CompileShader(GL_FRAGMENT_SHADER, fragmentSource);
    glAttachShader(program.id, vs);
    glAttachShader(program.id, fs);
    glLinkProgram(program.id);
    glDeleteShader(vs);
    glDeleteShader(fs);
    program.mvp = glGetUniformLocation(program.id, "mvp");
    program.fromD3d = glGetUniformLocation(program.id, "fromD3d");
    glUseProgram(program.id);
    glUniform1i(glGetUniformLocation(program.id, "image"), 0);
    return program;
}

void Draw(const Mesh& mesh) {
    glBindVertexArray(mesh.vao);
    glDrawElements(GL_TRIANGLES, mesh.indexCount, GL_UNSIGNED_INT, nullptr);
}

// Whether a sphere (world centre, radius) lies wholly outside the view volume of a
// viewProjection (column-major; clip depth 0..w for a D3D scene, -w..w otherwise).
bool SphereOutside(const Mat4& vp, bool fromD3d, const float centre[3], float radius) {
    const float* m = vp.m;
    float rows[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) rows[r][c] = m[c * 4 + r];
    float planes[6][4];
    for (int c = 0; c < 4; ++c) {
        planes[0][c] = rows[3][c] + rows[0][c];
        planes[1][c] = rows[3][c] - rows[0][c];
        planes[2][c] = rows[3][c] + rows[1][c];
        planes[3][c] = rows[3][c] - rows[1][c];
        planes[4][c] = fromD3d ? rows[2][c] : rows[3][c] + rows[2][c];
        planes[5][c] = rows[3][c] - rows[2][c];
    }
    for (const float* p : planes) {
        float length = sqrtf(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        if (p[0] * centre[0] + p[1] * centre[1] + p[2] * centre[2] + p[3] < -radius * length)
            return true;
    }
    return false;
}

// The least-work form's instance buffer, bound to the dust mesh's vertex array: 16 floats of
// transform and one of fade level per instance.
GLuint MakeInstanceBuffer(const Mesh& dust) {
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindVertexArray(dust.vao);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    const GLsizei stride = 17 * sizeof(float);
    for (int column = 0; column < 4; ++column) {
        glEnableVertexAttribArray(3 + column);
        glVertexAttribPointer(3 + column, 4, GL_FLOAT, GL_FALSE, stride,
                              (void*)(column * 4 * sizeof(float)));
        glVertexAttribDivisor(3 + column, 1);
    }
    glEnableVertexAttribArray(7);
    glVertexAttribPointer(7, 1, GL_FLOAT, GL_FALSE, stride, (void*)(16 * sizeof(float)));
    glVertexAttribDivisor(7, 1);
    glBindVertexArray(0);
    return buffer;
}

// The overlay's 18 lines, as the program's text stands: a column of lines at the top left.
const int lines = 18;
void LineRects(float rects[lines][4]) {
    for (int i = 0; i < lines; ++i) {
        rects[i][0] = 10.0f;
        rects[i][1] = 10.0f + 16.0f * i;
        rects[i][2] = 60.0f;
        rects[i][3] = 15.0f;
    }
}

}  // namespace

// The back buffer as a binary PPM, its top row first.
void WritePicture(const char* path, GLuint framebuffer) {
    std::vector<unsigned char> rgb(width * height * 3);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    FILE* file = fopen(path, "wb");
    if (!file) {
        fprintf(stderr, "plain_gl: cannot write the picture %s\n", path);
        return;
    }
    fprintf(file, "P6\n%d %d\n255\n", width, height);
    for (int y = height - 1; y >= 0; --y) fwrite(&rgb[y * width * 3], 1, width * 3, file);
    fclose(file);
}

int main(int argc, char** argv) {
    int frames = argc > 1 ? atoi(argv[1]) : 300;
    float range = argc > 2 ? (float)atof(argv[2]) : 24000.0f;
    // "shown": the window is on the screen, for an outside observer of the first frame.
    bool shown = argc > 3 && strcmp(argv[3], "shown") == 0;
    const char* form = getenv("PLAIN_GL_FORM");
    bool least = form && strcmp(form, "least") == 0;
    if (frames < 1) frames = 1;

    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "plain_gl: cannot start SDL video: %s (is DISPLAY set?)\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    // The screen's size, as the program's full-screen window takes it.
    SDL_DisplayMode desktop = {};
    int windowWidth = width, windowHeight = height;
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w > 0 && desktop.h > 0) {
        windowWidth = desktop.w;
        windowHeight = desktop.h;
    }
    bool scaled = windowWidth != width || windowHeight != height;
    SDL_Window* window = SDL_CreateWindow("plain_gl", 0, 0, windowWidth, windowHeight,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS |
                                              (shown ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN));
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context) {
        fprintf(stderr, "plain_gl: cannot create an OpenGL 3.3 core context: %s\n",
                SDL_GetError());
        return 1;
    }
    SDL_GL_SetSwapInterval(0);

    const char* meshFiles[4] = {"inverse_ball_billboard.x", "inverse_ball3.x", "Ship1.x",
                                "Dust_Lo.x"};
    const char* imageFiles[5] = {"images/starfield3.png", "images/galaxy_core.jpg",
                                 "images/galaxyclean.jpg", "images/shipshade.jpg",
                                 "images/dustcloud.jpg"};
    Mesh meshes[4];
    GLuint textures[5] = {0};
    for (int i = 0; i < 4; ++i)
        if (!LoadMesh(meshFiles[i], &meshes[i])) return 1;
    for (int i = 0; i < 5; ++i)
        if (!LoadTexture(imageFiles[i], &textures[i])) return 1;
    const Mesh& billboard = meshes[0];
    const Mesh& sky = meshes[1];
    const Mesh& dust = meshes[3];

    Program textured = MakeProgram(texturedSource);
    Program instanced = MakeProgram(instancedFragmentSource, instancedVertexSource);
    Program line = MakeProgram(lineFragmentSource, lineVertexSource);

    // PLAIN_GL_PICTURE=FILE.ppm: the last frame's picture, to set beside the program's.
    const char* picturePath = getenv("PLAIN_GL_PICTURE");
    Scene scene;
    scene.turn = Identity();
    const char* scenePath = getenv("PLAIN_GL_SCENE");
    if (scenePath && *scenePath) {
        if (!ReadScene(scenePath, &scene)) return 1;
    } else {
        MakeField(range, &scene);
    }
    for (Program* program : {&textured, &instanced}) {
        glUseProgram(program->id);
        glUniform1i(program->fromD3d, scene.fromD3d ? 1 : 0);
    }
    const int clouds = (int)scene.dustWorld.size();
    // The least-work form's instances (transform and level), made each frame from the clouds
    // in view that are not faded out.
    std::vector<float> instances;
    instances.reserve(clouds * 17);
    GLuint instanceBuffer = MakeInstanceBuffer(dust);
    const float dustRadius = dust.radius;

    // The overlay's lines: one quad each, four corners drawn as a strip per line.
    float rects[lines][4];
    LineRects(rects);
    GLuint lineArray = 0, lineBuffer = 0;
    glGenVertexArrays(1, &lineArray);
    glBindVertexArray(lineArray);
    glGenBuffers(1, &lineBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, lineBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof rects, rects, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
    glVertexAttribDivisor(0, 1);
    glBindVertexArray(0);

    // On a screen of another size the frame goes to an 800x600 target first.
    GLuint target = 0, targetColour = 0, targetDepth = 0;
    int fitX = 0, fitY = 0, fitWidth = windowWidth, fitHeight = windowHeight;
    if (scaled) {
        glGenFramebuffers(1, &target);
        glBindFramebuffer(GL_FRAMEBUFFER, target);
        glGenTextures(1, &targetColour);
        glBindTexture(GL_TEXTURE_2D, targetColour);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               targetColour, 0);
        glGenRenderbuffers(1, &targetDepth);
        glBindRenderbuffer(GL_RENDERBUFFER, targetDepth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                  targetDepth);
        double scale = std::min((double)windowWidth / width, (double)windowHeight / height);
        fitWidth = std::min(windowWidth, (int)(width * scale + 0.5));
        fitHeight = std::min(windowHeight, (int)(height * scale + 0.5));
        fitX = (windowWidth - fitWidth) / 2;
        fitY = (windowHeight - fitHeight) / 2;
    }

    glViewport(0, 0, width, height);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    // The meshes wind clockwise, as a left-handed view draws them; a D3D scene's y, turned to
    // GL's, turns its winding too.
    glFrontFace(scene.fromD3d ? GL_CCW : GL_CW);
    glClearColor(0, 0, 0, 1);
    glActiveTexture(GL_TEXTURE0);

    // One frame into the target: the backdrop, then (unless skyOnly) the clouds and the
    // overlay's lines.
    auto drawFrame = [&](bool skyOnly) {
        glBindFramebuffer(GL_FRAMEBUFFER, target);
        glViewport(0, 0, width, height);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glUseProgram(textured.id);
        glUniformMatrix4fv(textured.mvp, 1, GL_FALSE, scene.skyMvp.m);

        // The backdrop: the galaxy opaque, then the stars added over it.
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ZERO);
        glBindTexture(GL_TEXTURE_2D, textures[1]);
        Draw(billboard);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_COLOR);
        glBindTexture(GL_TEXTURE_2D, textures[0]);
        Draw(sky);

        if (!skyOnly) {
            // The dust: each cloud's colour scaled by its fade level and added to the target.
            glEnable(GL_DEPTH_TEST);
            glBindTexture(GL_TEXTURE_2D, textures[4]);
            if (least) {
                instances.clear();
                for (int i = 0; i < clouds; ++i) {
                    float level = scene.dustLevel[i];
                    const float* w = scene.dustWorld[i].m;
                    const float centre[3] = {w[12], w[13], w[14]};
                    float scale = sqrtf(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
                    if (level <= 0.0f || !CloudInFront(scene, scene.dustWorld[i]) ||
                        SphereOutside(scene.viewProjection, scene.fromD3d, centre,
                                      dustRadius * scale))
                        continue;
                    Mat4 mvp = Multiply(scene.viewProjection, scene.dustWorld[i]);
                    instances.insert(instances.end(), mvp.m, mvp.m + 16);
                    instances.push_back(level);
                }
                glUseProgram(instanced.id);
                glBlendFunc(GL_ONE, GL_ONE);
                glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer);
                glBufferData(GL_ARRAY_BUFFER, instances.size() * sizeof(float),
                             instances.data(), GL_STREAM_DRAW);
                glBindVertexArray(dust.vao);
                glDrawElementsInstanced(GL_TRIANGLES, dust.indexCount, GL_UNSIGNED_INT,
                                        nullptr, (GLsizei)(instances.size() / 17));
            } else {
                glBlendFunc(GL_CONSTANT_COLOR, GL_ONE);
                for (int i = 0; i < clouds; ++i) {
                    if (!CloudInFront(scene, scene.dustWorld[i])) continue;
                    float level = scene.dustLevel[i];
                    Mat4 mvp = Multiply(scene.viewProjection, scene.dustWorld[i]);
                    glBlendColor(level, level, level, level);
                    glUniformMatrix4fv(textured.mvp, 1, GL_FALSE, mvp.m);
                    Draw(dust);
                }
            }
            // The overlay's lines over everything.
            glDisable(GL_DEPTH_TEST);
            glDisable(GL_CULL_FACE);
            glUseProgram(line.id);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glBindVertexArray(lineArray);
            if (least) {
                glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, lines);
            } else {
                for (int i = 0; i < lines; ++i) {
                    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0,
                                          (void*)(i * 4 * sizeof(float)));
                    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, 1);
                }
                glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
            }
            glEnable(GL_CULL_FACE);
        }
        glDepthMask(GL_TRUE);
    };
    // The picture shown: straight in the window, or cleared and copied in scaled. The
    // least-work form clears only until both of the window's buffers have their black bars:
    // the copy covers the rest.
    int shows = 0;
    auto show = [&] {
        if (scaled) {
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            if (!least || shows < 2) glClear(GL_COLOR_BUFFER_BIT);
            glBlitFramebuffer(0, 0, width, height, fitX, fitY, fitX + fitWidth,
                              fitY + fitHeight, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        }
        SDL_GL_SwapWindow(window);
        ++shows;
    };

    std::vector<double> frameTimes, frameCpu, frameAllCpu, skyTimes;
    frameTimes.reserve(frames);
    frameCpu.reserve(frames);
    skyTimes.reserve(frames);
    double firstFrame = 0.0;
    // Fragment-shader invocations of the second frame (the scaled copy included), where the
    // driver counts them: the fill this yardstick asks for, to set beside the program's.
    bool counting = epoxy_has_gl_extension("GL_ARB_pipeline_statistics_query");
    GLuint query = 0;
    if (counting) glGenQueries(1, &query);
    for (int frame = 0; frame < frames; ++frame) {
        double start = Seconds(CLOCK_MONOTONIC), cpuStart = Seconds(CLOCK_THREAD_CPUTIME_ID);
        double allCpuStart = Seconds(CLOCK_PROCESS_CPUTIME_ID);
        if (counting && frame == 1) glBeginQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB, query);
        drawFrame(false);
        if (frame == frames - 1 && picturePath && *picturePath)
            WritePicture(picturePath, target);
        show();
        if (counting && frame == 1) glEndQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB);

        if (frame == 0) {
            glFinish();
            firstFrame = SinceProcessStart();
        }
        frameTimes.push_back(Seconds(CLOCK_MONOTONIC) - start);
        frameCpu.push_back(Seconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart);
        frameAllCpu.push_back(Seconds(CLOCK_PROCESS_CPUTIME_ID) - allCpuStart);
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
        }
    }
    GLuint64 invocations = 0;
    if (counting && frames > 1) glGetQueryObjectui64v(query, GL_QUERY_RESULT, &invocations);
    // The flight yawing: each frame's view turned from the last, as the program turns it.
    std::vector<double> yawTimes, yawAllCpu;
    const Mat4 restView = scene.view;
    if (!shown) {
        for (int frame = 0; frame < frames; ++frame) {
            double start = Seconds(CLOCK_MONOTONIC);
            double allCpuStart = Seconds(CLOCK_PROCESS_CPUTIME_ID);
            SetView(&scene, Multiply(scene.turn, scene.view));
            drawFrame(false);
            show();
            yawTimes.push_back(Seconds(CLOCK_MONOTONIC) - start);
            yawAllCpu.push_back(Seconds(CLOCK_PROCESS_CPUTIME_ID) - allCpuStart);
        }
        SetView(&scene, restView);
    }
    // The backdrop alone, shown as the frames are.
    GLuint64 skyInvocations = 0;
    if (!shown) {
        for (int frame = 0; frame < frames; ++frame) {
            double start = Seconds(CLOCK_MONOTONIC);
            if (counting && frame == 1) glBeginQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB, query);
            drawFrame(true);
            show();
            if (counting && frame == 1) glEndQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB);
            skyTimes.push_back(Seconds(CLOCK_MONOTONIC) - start);
        }
        if (counting && frames > 1)
            glGetQueryObjectui64v(query, GL_QUERY_RESULT, &skyInvocations);
    }

    std::sort(frameTimes.begin(), frameTimes.end());
    std::sort(frameCpu.begin(), frameCpu.end());
    std::sort(frameAllCpu.begin(), frameAllCpu.end());
    std::sort(skyTimes.begin(), skyTimes.end());
    std::sort(yawTimes.begin(), yawTimes.end());
    std::sort(yawAllCpu.begin(), yawAllCpu.end());
    printf("plain_gl: %s form, %dx%d window%s\n", least ? "least-work" : "plain", windowWidth,
           windowHeight, scaled ? " (800x600 drawn off screen, scaled into it)" : "");
    if (counting && frames > 1) {
        printf("fragment-shader invocations per frame: %llu\n", (unsigned long long)invocations);
        if (!shown)
            printf("fragment-shader invocations, backdrop alone: %llu\n",
                   (unsigned long long)skyInvocations);
    }
    printf("time to the first frame: %.1f ms (start time resolution %.0f ms)\n", firstFrame * 1e3,
           1e3 / sysconf(_SC_CLK_TCK));
    printf("frame wall time over %d frames: median %.3f ms\n", frames,
           frameTimes[frameTimes.size() / 2] * 1e3);
    printf("frame main-thread CPU time: median %.3f ms\n", frameCpu[frameCpu.size() / 2] * 1e3);
    printf("frame CPU time of all threads: median %.3f ms\n",
           frameAllCpu[frameAllCpu.size() / 2] * 1e3);
    if (!yawTimes.empty()) {
        printf("frame yawing, wall time: median %.3f ms\n", yawTimes[yawTimes.size() / 2] * 1e3);
        printf("frame yawing, CPU time of all threads: median %.3f ms\n",
               yawAllCpu[yawAllCpu.size() / 2] * 1e3);
    }
    if (!skyTimes.empty())
        printf("backdrop alone, frame wall time: median %.3f ms\n",
               skyTimes[skyTimes.size() / 2] * 1e3);
    printf("peak resident memory: %.1f MB\n", StatusMegabytes("VmHWM"));

    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
